// SPDX-FileCopyrightText: 2026 the circulo authors
// SPDX-License-Identifier: MIT

#include "circulo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The record's users rely on its form: three public floats, radius first,
// set by aggregate initialisation or by assignment, with nothing hidden.
static_assert(std::is_aggregate_v<circulo>);
static_assert(std::is_trivial_v<circulo> && std::is_standard_layout_v<circulo>);
static_assert(std::is_same_v<decltype(circulo::raio), float> &&
              std::is_same_v<decltype(circulo::x), float> &&
              std::is_same_v<decltype(circulo::y), float>);
static_assert(offsetof(circulo, raio) < offsetof(circulo, x) &&
              offsetof(circulo, x) < offsetof(circulo, y));

TEST(MoveTest, AddsTheFirstAmountToXAndTheSecondToYAndLeavesTheRadius) {
    circulo circle{5.0F, 2.0F, -3.0F};
    circle.move(1.5F, -4.0F);
    EXPECT_EQ(circle.x, 3.5F);
    EXPECT_EQ(circle.y, -7.0F);
    EXPECT_EQ(circle.raio, 5.0F);
}

// Stands in for standard output's buffer and keeps what it held at each flush.
class FlushRecorder : public std::stringbuf {
public:
    [[nodiscard]] const std::vector<std::string>& flushes() const { return flushes_; }

protected:
    int sync() override {
        flushes_.push_back(str());
        return 0;
    }

private:
    std::vector<std::string> flushes_;
};

// Sends std::cout to a FlushRecorder for the length of one test.
class MostraTest : public ::testing::Test {
protected:
    MostraTest() : saved_(std::cout.rdbuf(&recorder_)) {}
    ~MostraTest() override { std::cout.rdbuf(saved_); }

    [[nodiscard]] std::string written() const { return recorder_.str(); }
    [[nodiscard]] const std::vector<std::string>& flushes() const { return recorder_.flushes(); }

private:
    FlushRecorder recorder_;
    std::streambuf* saved_;
};

TEST_F(MostraTest, WritesRadiusThenXThenYEachAfterItsLabel) {
    const circulo circle{7.0F, -3.0F, 2.5F};
    circle.mostra();
    EXPECT_EQ(written(), "Raio:7\nX:-3\nY:2.5\n");
}

TEST_F(MostraTest, FlushesEveryLineAsItIsWritten) {
    const circulo circle{10.0F, 0.0F, 0.0F};
    circle.mostra();
    const std::vector<std::string> expected{"Raio:10\n", "Raio:10\nX:0\n", "Raio:10\nX:0\nY:0\n"};
    EXPECT_EQ(flushes(), expected);
}

TEST_F(MostraTest, ShowsADirectlyAssignedCoordinateBesideTheUnchangedFields) {
    circulo circle{10.0F, 1.0F, 1.0F};
    circle.x = 100.0F;
    circle.mostra();
    EXPECT_EQ(written(), "Raio:10\nX:100\nY:1\n");
}

struct NumberCase {
    float value;
    const char* shown;
};

// Names each case by the text it must show.
void PrintTo(const NumberCase& number, std::ostream* out) { *out << number.shown; }

class NumberFormatTest : public MostraTest, public ::testing::WithParamInterface<NumberCase> {};

// Six significant digits, no trailing zeros, exponent notation outside
// 1e-4 to 1e6: the stream's default, unlike fixed notation, printf's %f or
// a shortest round-trip formatter.
const std::vector<NumberCase> kNumberCases{
    {10.0F, "10"},       {0.0F, "0"},
    {1.0F, "1"},         {100.0F, "100"},
    {2.5F, "2.5"},       {1.0F / 3.0F, "0.333333"},
    {-2.5F, "-2.5"},     {123456.0F, "123456"},
    {1e6F, "1e+06"},     {1234567.0F, "1.23457e+06"},
    {0.0001F, "0.0001"}, {0.00001F, "1e-05"},
};
INSTANTIATE_TEST_SUITE_P(DefaultStreamFormat, NumberFormatTest, ::testing::ValuesIn(kNumberCases));

TEST_P(NumberFormatTest, ShowsEveryFieldInTheStreamsDefaultFormat) {
    const auto& [value, shown] = GetParam();
    const circulo circle{value, value, value};
    circle.mostra();
    const std::string number{shown};
    EXPECT_EQ(written(), "Raio:" + number + "\nX:" + number + "\nY:" + number + "\n");
}

}  // namespace
