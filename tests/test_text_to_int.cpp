// The tuner controls read their edit boxes as whole 32-bit integers; text that does not
// convert stands for -1.
#include "text_to_int.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <cctype>
#include <climits>
#include <map>
#include <string>

namespace {

using ui::StrToIntDef;
using ui::StrToIntOpt;

struct Case {
    const char* text;
    int expected;  // -1 also for text that does not convert
};

class TextToInt : public ::testing::TestWithParam<Case> {};

// A case's name in the test list, spelled from its text: letters and digits as they are, every
// other character as a word, e.g. "-$10" is minus_dollar_10 and "" is empty.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const std::map<char32_t, const char*> words = {
        {' ', "space"}, {'\t', "tab"}, {'$', "dollar"}, {'-', "minus"}, {'+', "plus"}, {'.', "dot"}};
    std::string name;
    auto add = [&name](const std::string& token, bool word) {
        if (word && !name.empty() && name.back() != '_') name += '_';
        name += token;
        if (word) name += '_';
    };
    for (char32_t c : QString::fromUtf8(info.param.text).toUcs4()) {
        if (c < 128 && std::isalnum(int(c))) add(std::string(1, char(c)), false);
        else if (auto w = words.find(c); w != words.end()) add(w->second, true);
        else add(QStringLiteral("U%1").arg(uint(c), 4, 16, QChar('0')).toUpper().toStdString(), true);
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "empty" : name;
}

TEST_P(TextToInt, ConvertsTheWholeTextOrGivesTheDefault) {
    const Case& c = GetParam();
    EXPECT_EQ(StrToIntDef(QString::fromUtf8(c.text), -1), c.expected) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextToInt,
    ::testing::Values(
        // decimal, leading blanks and a sign
        Case{"420", 420}, Case{"0", 0}, Case{"  12", 12}, Case{"+7", 7}, Case{"-5", -5},
        Case{"007", 7}, Case{" -3", -3},
        // hexadecimal after '$', 'x' or "0x", either case
        Case{"$1F", 31}, Case{"x1f", 31}, Case{"0x1F", 31}, Case{"0X10", 16}, Case{"X10", 16},
        Case{"-$10", -16}, Case{"$7FFFFFFF", INT_MAX}, Case{"$FFFFFFFF", -1},
        Case{"$80000000", INT_MIN},
        // the limits of 32 bits
        Case{"2147483647", INT_MAX}, Case{"-2147483648", INT_MIN},
        // text that does not convert
        Case{"", -1}, Case{" ", -1}, Case{"12 ", -1}, Case{"1a", -1}, Case{"2147483648", -1},
        Case{"-2147483649", -1}, Case{"99999999999999999999", -1}, Case{"$100000000", -1},
        Case{"--1", -1}, Case{"+-1", -1}, Case{"- 1", -1}, Case{"0x", -1}, Case{"$", -1},
        Case{"x", -1}, Case{"-", -1}, Case{"edtTVChannel", -1}, Case{"1.5", -1}, Case{"$G", -1},
        Case{"\t1", -1}, Case{"１２", -1}),
    caseName);

TEST(TextToIntDefault, IsReturnedOnlyForTextThatDoesNotConvert) {
    EXPECT_EQ(StrToIntDef("abc", 99), 99);
    EXPECT_EQ(StrToIntDef("-1", 99), -1);
    EXPECT_FALSE(StrToIntOpt("abc").has_value());
    EXPECT_EQ(StrToIntOpt("-1"), -1);
}

}  // namespace
