// The decimal conversion at its hard cases: exact ties, subnormals, long
// digit strings, exponents out of range, the infinity and not-a-number words,
// and fixed-width fields where a minus starts the next number. Each value is
// compared bit for bit, sign and payload included, with the correctly
// rounded double; Linux and Windows must agree on every one.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <fast_float/fast_float.h>

#include "filter_support.h"

using namespace E00;
using filtertest::TextReader;

namespace {

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct HardNumber {
    const char* name;
    uint64_t bits;
    std::string text;
};

void PrintTo(const HardNumber& c, std::ostream* out) { *out << c.name; }

const HardNumber kHardNumbers[] = {
    {"1 + 2^-53, a tie: to even, 1", 0x3ff0000000000000,
     "1.00000000000000011102230246251565404236316680908203125"},
    {"1 + 3 * 2^-53, a tie: to even, upward", 0x3ff0000000000002,
     "1.00000000000000033306690738754696212708950042724609375"},
    {"0.5 + 2^-54, a tie below 1", 0x3fe0000000000000,
     "0.500000000000000055511151231257827021181583404541015625"},
    {"0.5 + 3 * 2^-54, a tie upward", 0x3fe0000000000002,
     "0.500000000000000166533453693773481063544750213623046875"},
    {"2^53 + 1, a tie: down to 2^53", 0x4340000000000000, "9007199254740993"},
    {"2^53 + 3, a tie: up to 2^53 + 4", 0x4340000000000002, "9007199254740995"},
    {"2^53 + 1 and a last digit far behind: up", 0x4340000000000001,
     std::string("9007199254740993.") + std::string(700, '0') + "1"},
    {"just under 2^53 + 1 by a far digit: down", 0x4340000000000000,
     std::string("9007199254740992.") + std::string(60, '9')},
    // Digits times a power of ten that fit the fast exact product: one
    // multiplication, which extended precision would round twice.
    {"a product rounded once, negative", 0xc52d291097e9af1f, "-1.762638594450e+25"},
    {"a product rounded once, 9 digits", 0x465be0aa4dd3998f, "8.83476366e+30"},
    {"a product rounded once, 14 digits", 0x474d35e01315154f, "30333865924122e22"},
    {"a coordinate's tie, 50 digits", 0xc056152f7cbb3ef4,
     "-88.33102339063389507600732031278312206268310546875"},
    {"a coordinate's tie, 1e-60 further from zero", 0xc056152f7cbb3ef4,
     "-88.331023390633895076007320312783122062683105468750000000000001"},
    {"a coordinate's tie, 1e-60 nearer zero", 0xc056152f7cbb3ef3,
     "-88.331023390633895076007320312783122062683105468749999999999999"},
    {"another coordinate's tie", 0x403e3c42528ae750,
     "30.2353870000000011231122698518447577953338623046875"},
    {"the smallest subnormal", 0x0000000000000001, "4.9406564584124654e-324"},
    {"the smallest subnormal, shortest", 0x0000000000000001, "5e-324"},
    {"minus the smallest subnormal", 0x8000000000000001, "-5e-324"},
    {"half the smallest subnormal, exactly: to even, zero",
     0x0000000000000000,
         "2.4703282292062327208828439643411068618252990130716238221279284125033775"
         "363510437593264991818081799618989828234772285886546332835517796989819938"
         "739800539093906315035659515570226392290858392449105184435931802849936536"
         "152500319370457678249219365623669863658480757001585769269903706311928279"
         "558551332927834338409351978015531246597263579574622766465272827220056374"
         "006485499977096599470454020828166226237857393450736339007967761930577506"
         "740176324673600968951340535537458516661134223766678604162159680461914467"
         "291840300530057530849048765391711386591646239524912623653881879636239373"
         "280423891018672348497668235089863388587925628302755995657524455507255189"
         "313690836254779186948667994968324049705821028513185451396213837722826145"
         "437693412532098591327667236328125e-324"},
    {"three halves of the smallest subnormal, exactly: to even, upward",
     0x0000000000000002,
         "7.4109846876186981626485318930233205854758970392148714663837852375101326"
         "090531312779794975454245398856969484704316857659638998506553390969459816"
         "219401617281718945106978546710679176872575177347315553307795408549809608"
         "457500958111373034747658096871009590975442271004757307809711118935784838"
         "675653998783503015228055934046593739791790738723868299395818481660169122"
         "019456499931289798411362062484498678713572180352209017023903285791732520"
         "220528974020802906854021606612375549983402671300035812486479041385743401"
         "875520901590172592547146296175134159774938718574737870961645638908718119"
         "841271673056017045493004705269590165763776884908267986972573366521765567"
         "941072508764337560846003984904972149117463085539556354188641513168478436"
         "313080237596295773983001708984375e-324"},
    {"just above half the smallest subnormal", 0x0000000000000001, "2.4703282292062328e-324"},
    {"just below half the smallest subnormal", 0x0000000000000000, "2.4703282292062327e-324"},
    {"minus just below half the smallest subnormal", 0x8000000000000000,
     "-2.4703282292062327e-324"},
    {"the largest subnormal", 0x000fffffffffffff, "2.2250738585072009e-308"},
    {"the smallest normal", 0x0010000000000000, "2.2250738585072014e-308"},
    {"between the largest subnormal and the smallest normal, low", 0x000fffffffffffff,
     "2.2250738585072011e-308"},
    {"between the largest subnormal and the smallest normal, high", 0x0010000000000000,
     "2.2250738585072012e-308"},
    {"the tie between the largest subnormal and the smallest normal",
     0x0010000000000000,
         "2.2250738585072011360574097967091319759348195463516456480234261097248222"
         "220210769455165295239081350879141491589130396211068700864386945946455276"
         "572074078206217433799881410632673292535522868813721490129811224514518898"
         "490572223072852551331557550159143974763979834118019993239625482890171070"
         "818506906306666559949382757725720157630626906633326475653000092458883164"
         "330377797918696120494973903778297049050510806099407302629371289589500035"
         "837999672072543043602840788957717961509455167482434710307026091446215722"
         "898802581825451803257070188608721131280795122334262883686223215037756666"
         "225039825343359745688844239002654981983854879482922068947216898310996983"
         "658468140228542433306603398508864458040010349339704275671864433837704860"
         "3786162277173854562306587467901408672332763671875e-308"},
    {"a subnormal", 0x000012688b70e62b, "1e-310"},
    {"a negative subnormal with 23 digits", 0x800000000ee4db1b, "-1.2345678901234567890123e-315"},
    {"a subnormal behind 320 zeros", 0x00000000000003f4,
     std::string("0.") + std::string(320, '0') + "5"},
    {"0.0001e-320 is below the smallest subnormal", 0x0000000000000000, "0.0001e-320"},
    {"0.1 in 17 digits", 0x3fb999999999999a, "0.10000000000000001"},
    {"0.30000000000000004", 0x3fd3333333333334, "0.30000000000000004"},
    {"the exact value of the double nearest 0.1", 0x3fb999999999999a,
     "0.1000000000000000055511151231257827021181583404541015625"},
    {"20 integer digits", 0x43e56a95319d63e1, "12345678901234567890"},
    {"a coordinate with 40 digits", 0xc056152f7cbb3ef4,
     "-88.331023390633906123456789012345678901234"},
    {"1 with 70 digits", 0x3ff0000000000000, std::string("1.") + std::string(68, '0') + "1"},
    {"the largest double, every digit",
     0x7fefffffffffffff,
         "179769313486231570814527423731704356798070567525844996598917476803157260"
         "780028538760589558632766878171540458953514382464234321326889464182768467"
         "546703537516986049910576551282076245490090389328944075868508455133942304"
         "583236903222948165808559332123348274797826204144723168738177180919299881"
         "250404026184124858368"},
    {"the largest double", 0x7fefffffffffffff, "1.7976931348623157e308"},
    {"rounds down to the largest double", 0x7fefffffffffffff, "1.7976931348623158e308"},
    {"just below the tie above the largest double",
     0x7fefffffffffffff,
         "179769313486231580793728971405303415079934132710037826936173778980444968"
         "292764750946649017977587207096330286416692887910946555547851940402630657"
         "488671505820681908902000708383676273854845817711531764475730270069855571"
         "366959622842914819860834936475292719074168444365510704342711559699508093"
         "042880177904174497791"},
    {"the tie above the largest double: to even, infinity",
     0x7ff0000000000000,
         "179769313486231580793728971405303415079934132710037826936173778980444968"
         "292764750946649017977587207096330286416692887910946555547851940402630657"
         "488671505820681908902000708383676273854845817711531764475730270069855571"
         "366959622842914819860834936475292719074168444365510704342711559699508093"
         "042880177904174497792"},
    {"above the largest double", 0x7ff0000000000000, "1.7976931348623159e308"},
    {"1e309", 0x7ff0000000000000, "1e309"},
    {"-1e309", 0xfff0000000000000, "-1e309"},
    {"1e-400", 0x0000000000000000, "1e-400"},
    {"-1e-400", 0x8000000000000000, "-1e-400"},
    {"an exponent beyond 32 bits", 0x7ff0000000000000, "1e2147483648"},
    {"an exponent of 20 digits", 0x7ff0000000000000, std::string("1e") + std::string(20, '9')},
    {"a negative exponent of 20 digits", 0x0000000000000000,
     std::string("1e-") + std::string(20, '9')},
    {"minus, a negative exponent of 20 digits", 0x8000000000000000,
     std::string("-1e-") + std::string(20, '9')},
    {"a negative exponent just beyond 32 bits", 0x0000000000000000, "1e-2147483649"},
    {"zero with a huge exponent", 0x0000000000000000, std::string("0e") + std::string(20, '9')},
    {"minus zero with an exponent", 0x8000000000000000, "-0e400"},
    {"1000e306 overflows", 0x7ff0000000000000, "1000e306"},
    {"0.001e311 does not", 0x7fe1ccf385ebc8a0, "0.001e311"},
    {"400 zeros and e-400", 0x3ff0000000000000, std::string("1") + std::string(400, '0') + "e-400"},
    {"400 zeros after the point and e401", 0x3ff0000000000000,
     std::string("0.") + std::string(400, '0') + "1e401"},
    {"a negative exponent with 9 digits", 0x0000000000000000, "123456789e-999999999"},
    {"inf", 0x7ff0000000000000, "inf"},
    {"-inf", 0xfff0000000000000, "-inf"},
    {"INF", 0x7ff0000000000000, "INF"},
    {"Infinity", 0x7ff0000000000000, "Infinity"},
    {"-infinity", 0xfff0000000000000, "-infinity"},
    {"infinit: the first three letters", 0x7ff0000000000000, "infinit"},
    {"infx", 0x7ff0000000000000, "infx"},
    {"in is no number", 0x0000000000000000, "in"},
    {"+inf", 0x7ff0000000000000, "+inf"},
    {"nan", 0x7ff8000000000000, "nan"},
    {"-nan", 0xfff8000000000000, "-nan"},
    {"NaN", 0x7ff8000000000000, "NaN"},
    {"nan(123)", 0x7ff8000000000000, "nan(123)"},
    {"nan(abc_1)", 0x7ff8000000000000, "nan(abc_1)"},
    {"nan( unclosed", 0x7ff8000000000000, "nan("},
    {"nanx", 0x7ff8000000000000, "nanx"},
    {"+nan", 0x7ff8000000000000, "+nan"},
    {"-0", 0x8000000000000000, "-0"},
    {"-0.0", 0x8000000000000000, "-0.0"},
    {"0", 0x0000000000000000, "0"},
    {"- alone", 0x0000000000000000, "-"},
    {". alone", 0x0000000000000000, "."},
    {"-. alone", 0x0000000000000000, "-."},
    {"-.5", 0xbfe0000000000000, "-.5"},
    {"+.5", 0x3fe0000000000000, "+.5"},
    {"5.", 0x4014000000000000, "5."},
    {"1e", 0x3ff0000000000000, "1e"},
    {"1e+", 0x3ff0000000000000, "1e+"},
    {"1e-", 0x3ff0000000000000, "1e-"},
    {"1E+x", 0x3ff8000000000000, "1.5E+x"},
    {"0x1p3", 0x0000000000000000, "0x1p3"},
    {"1d3", 0x3ff0000000000000, "1d3"},
    {"++3", 0x0000000000000000, "++3"},
    {"-+3", 0x0000000000000000, "-+3"},
    {"1..5", 0x3ff0000000000000, "1..5"},
    {"1e5.5", 0x40f86a0000000000, "1e5.5"},
    {"+1e400", 0x7ff0000000000000, "+1e400"},
    {"tab then minus", 0xc01e000000000000, "\t-7.5"},
    {"vertical tab", 0x4008000000000000, "\v3"},
};

class HardNumbers : public testing::TestWithParam<HardNumber> {};

// The same bits whether another token follows or the number ends the line.
TEST_P(HardNumbers, ConvertBitForBit) {
    const HardNumber& c = GetParam();
    for (const char* behind : {" 8\n", "\n"}) {
        SCOPED_TRACE(behind[0] == ' ' ? "followed by a token" : "at the line end");
        TextReader input(c.text + behind);
        ASSERT_EQ(FetchLine(input.reader), RESULT_OK);
        EXPECT_EQ(Bits(TokenAsDouble(input.reader)), c.bits) << std::hex << "0x" << c.bits;
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, HardNumbers, testing::ValuesIn(kHardNumbers));

struct FixedWidthLine {
    const char* name;
    const char* line;
    std::vector<uint64_t> bits;  // at each token NextToken stops at
};

void PrintTo(const FixedWidthLine& c, std::ostream* out) { *out << c.name; }

const FixedWidthLine kFixedWidthLines[] = {
    {"two fixed-width reals", "-8.8331023E+01-3.0235387E+01",
     {0xc056152f7b17ce53, 0xc03e3c42528ae74f}},
    {"three fixed-width reals", "1.0E+00-1.0E-01-1.0E+01",
     {0x3ff0000000000000, 0xbfb999999999999a, 0xc024000000000000}},
    {"a minus after an exponent's digits", "1e5-2", {0x40f86a0000000000, 0xc000000000000000}},
    {"a minus alone at the end", "5-", {0x4014000000000000, 0x0000000000000000}},
    {"a subnormal in fixed width", "1.5E-0312-4", {0x00000046b02beef9, 0xc010000000000000}},
    {"the largest double and an overflow", "1.7976931348623157E+308-1.7976931348623159E+308",
     {0x7fefffffffffffff, 0xfff0000000000000}},
    {"minus zeros", "-0-0", {0x8000000000000000, 0x8000000000000000}},
    {"long integers", "12345678901234567890-9007199254740993",
     {0x43e56a95319d63e1, 0xc340000000000000}},
    {"a minus after a letter stays in the token", "inf-1 nan-5",
     {0x7ff0000000000000, 0x7ff8000000000000}},
    {"an underflow beside a number", "1e-400-2.5", {0x0000000000000000, 0xc004000000000000}},
};

class FixedWidthLines : public testing::TestWithParam<FixedWidthLine> {};

// Converting and then walking on, or converting and walking in one go
// (TakeDouble), splits the line at the same places into the same bits.
TEST_P(FixedWidthLines, SplitAndConvertBitForBit) {
    const FixedWidthLine& c = GetParam();
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "TakeDouble" : "TokenAsDouble, then NextToken");
        TextReader input(std::string(c.line) + "\n");
        ASSERT_EQ(FetchLine(input.reader), RESULT_OK);
        ASSERT_EQ(SkipInitialSpaces(input.reader), RESULT_OK);
        std::vector<uint64_t> bits;
        for (int32_t result = RESULT_OK; result == RESULT_OK && bits.size() < 10;) {
            double value = 0.0;
            if (taken) {
                result = TakeDouble(input.reader, &value);
            } else {
                value = TokenAsDouble(input.reader);
                result = NextToken(input.reader);
            }
            bits.push_back(Bits(value));
        }
        EXPECT_EQ(bits, c.bits);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, FixedWidthLines, testing::ValuesIn(kFixedWidthLines));

// The quick way for the numbers exports write, against the general
// conversion, bit for bit: coordinates in the single- and double-precision
// field widths, and numbers around the quick way's limits (digit counts,
// exponents, the largest exact integer), one per line; then the same text
// with the arithmetic rounding upward, where only the general way is exact.
TEST(Reader, QuickConversionGivesTheGeneralBits) {
    std::mt19937 random(20261224);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    std::string text;
    char field[64];
    for (int i = 0; i < 6000; ++i) {
        const double value = (i % 2 ? -1 : 1) * unit(random) * std::pow(10.0, int(random() % 60) - 30);
        for (const char* format : {"%.7E", "%.14E", "%.*E", "%.*f"}) {
            const int digits = int(random() % 22);
            if (format[1] == '.' && format[2] == '*')
                std::snprintf(field, sizeof field, format, digits, format[3] == 'f' ? value / 1e20 : value);
            else
                std::snprintf(field, sizeof field, format, value);
            text += field;
            text += '\n';
        }
    }
    for (const char* edge : {"9007199254740992", "9007199254740993", "9007199254740991e22",
                             "1e22", "1e23", "1e-22", "1e-23", "1234567890123456789",
                             "12345678901234567890", "0.0000000000000000000000001",
                             "-0.0E+00", "4.9406564584124654E-324", "1.7976931348623157E+308"}) {
        text += edge;
        text += '\n';
    }
    // Back to nearest however the loop ends.
    struct RoundingMode {
        explicit RoundingMode(int mode) : set(std::fesetround(mode) == 0) {}
        ~RoundingMode() { std::fesetround(FE_TONEAREST); }
        bool set;
    };
    for (int mode : {FE_TONEAREST, FE_UPWARD}) {
        SCOPED_TRACE(mode == FE_UPWARD ? "rounding upward" : "rounding to nearest");
        const RoundingMode rounding(mode);
        ASSERT_TRUE(rounding.set);
        TextReader input(text);
        int checked = 0;
        for (size_t start = 0; start < text.size(); ++checked) {
            const size_t end = text.find('\n', start);
            double expected = 0.0;
            fast_float::from_chars(text.data() + start, text.data() + end, expected);
            ASSERT_EQ(FetchLine(input.reader), RESULT_OK);
            const double value = TokenAsDouble(input.reader);
            ASSERT_EQ(Bits(value), Bits(expected)) << text.substr(start, end - start);
            start = end + 1;
        }
        EXPECT_EQ(checked, 6000 * 4 + 13);
    }
}

}  // namespace
