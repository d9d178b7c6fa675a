// SPDX-FileCopyrightText: 2026 the circulo authors
// SPDX-License-Identifier: MIT
//
// Validates each CycloneDX JSON file named against the official schema of
// the version the file declares, with the CycloneDX project's own library,
// and its content beyond what the schema says (below). Exits 1, naming what
// is wrong, if any file does not validate.
'use strict';

const fs = require('fs');
const { SPDX, Spec, Validation } = require('@cyclonedx/cyclonedx-library');
const { PackageURL } = require('packageurl-js');

// A Debian version as a package URL writes it: its epoch's ":" and its "+"
// percent-encoded, its "~" as it is, which package URLs never encode; the
// same in every package URL of the file. This is a copy of the rule that the
// bill's writer follows (its purl_version in Python), kept here on purpose:
// the check must hold the writer to the rule, and a check that asked the
// writer's own code how to encode would pass whatever that code got wrong
// (nor can JavaScript share Python's code).
function debianPurlVersion(version) {
  return version.replace(/:/g, '%3A').replace(/\+/g, '%2B');
}

// What the schema cannot say: each component's bom-ref is its own, each
// licence expression is valid SPDX, and each package URL is well formed,
// with a Debian version encoded as above and equal to the component's own.
function checkContent(bom) {
  const problems = [];
  const refs = new Set();
  const visit = (component) => {
    const ref = component['bom-ref'];
    if (ref !== undefined) {
      if (refs.has(ref)) problems.push(`the bom-ref ${ref} is given twice`);
      refs.add(ref);
    }
    for (const { license, expression } of component.licenses || []) {
      if (expression !== undefined && !SPDX.isValidSpdxLicenseExpression(expression)) {
        problems.push(`${ref}: "${expression}" is no SPDX licence expression`);
      }
      if (license && license.id !== undefined && !SPDX.isSupportedSpdxId(license.id)) {
        problems.push(`${ref}: "${license.id}" is no SPDX licence`);
      }
    }
    if (component.purl !== undefined) {
      let purl;
      try {
        purl = PackageURL.fromString(component.purl);
      } catch (error) {
        problems.push(`${ref}: "${component.purl}" is no package URL: ${error.message}`);
      }
      if (purl && purl.type === 'deb') {
        const written = component.purl.replace(/^[^@]*@/, '').replace(/[?#].*$/, '');
        if (written !== debianPurlVersion(purl.version)) {
          problems.push(`${ref}: "${component.purl}" encodes its version otherwise than as ${debianPurlVersion(purl.version)}`);
        }
        if (component.version !== undefined && component.version !== purl.version) {
          problems.push(`${ref}: "${component.purl}" names another version than ${component.version}`);
        }
      }
    }
    (component.components || []).forEach(visit);
  };
  if (bom.metadata && bom.metadata.component) visit(bom.metadata.component);
  (bom.components || []).forEach(visit);
  return problems;
}

async function validate(path) {
  const text = fs.readFileSync(path, 'utf8');
  const declared = JSON.parse(text).specVersion;
  if (!Object.values(Spec.Version).includes(declared)) {
    throw new Error(`${path}: the library knows no CycloneDX version ${declared}`);
  }
  const errors = await new Validation.JsonStrictValidator(declared).validate(text);
  if (errors !== null) {
    throw new Error(`${path}: not valid CycloneDX ${declared}: ${JSON.stringify(errors, null, 2)}`);
  }
  const problems = checkContent(JSON.parse(text));
  if (problems.length > 0) {
    throw new Error(`${path}: valid CycloneDX ${declared}, but:\n  ${problems.join('\n  ')}`);
  }
  console.log(`${path}: valid CycloneDX ${declared}`);
}

(async () => {
  const paths = process.argv.slice(2);
  if (paths.length === 0) {
    throw new Error('usage: node validate.js BOM.json...');
  }
  for (const path of paths) {
    await validate(path);
  }
})().catch((error) => {
  console.error(`validate.js: ${error.message}`);
  process.exit(1);
});
