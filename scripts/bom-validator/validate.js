// SPDX-FileCopyrightText: 2026 the circulo authors
// SPDX-License-Identifier: MIT
//
// Validates each CycloneDX JSON file named against the official schema of
// the version the file declares, with the CycloneDX project's own library.
// Exits 1, naming what is wrong, if any file does not validate.
'use strict';

const fs = require('fs');
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library');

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
