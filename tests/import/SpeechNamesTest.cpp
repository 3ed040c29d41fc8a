// What the window and the command line choose alike for speech: the file name made of the text
// and the voice for the user's language.

#include "import/SpeechNames.h"

#include <gtest/gtest.h>

namespace {

TEST(SpeechNamesTest, FileNameKeepsTheWordsOfAnyLanguage) {
    const struct {
        std::string Text;
        std::string Name;
    } cases[] = {
        {"Hello, world!", "hello_world"},
        {"Grüße aus München", "grüße_aus_münchen"},
        {"привет мир", "привет_мир"}, // the callers lower other scripts' letters with Qt
        {"Mixed CASE Слова", "mixed_case_Слова"},
        {"こんにちは世界", "こんにちは世界"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"  ...!?  ", "speech"},
        {"", "speech"},
        {"Welcome to the shop, please leave a message after the tone",
         "welcome_to_the_shop_please_leave_a"},
        // One word longer than a name holds is cut where a character starts, never inside one.
        {std::string(39, 'x') + "ü" + "yy", std::string(39, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SpeechFileName(c.Text), c.Name);
    }
}

TEST(SpeechNamesTest, DefaultVoiceIsTheUsersLanguageElseEnglish) {
    // As espeak-ng lists them: Afrikaans first, English only by region.
    const std::vector<TVoice> voices = {{"af", "Afrikaans"},
                                        {"de", "German"},
                                        {"en-029", "English (Caribbean)"},
                                        {"en-gb", "English"},
                                        {"en-us", "English (US)"},
                                        {"es-419", "Spanish (Latin America)"},
                                        {"fr-be", "French (Belgium)"},
                                        {"fr-fr", "French"},
                                        {"pt-br", "Portuguese (Brazil)"}};
    const struct {
        std::string Locale;
        std::string Voice;
    } cases[] = {
        {"de_DE.UTF-8", "de"},    {"de_AT", "de"},      {"en_US.UTF-8", "en-us"},
        {"en_AU.UTF-8", "en-gb"}, {"fr_CA", "fr-fr"},   {"es_MX", "es-419"},
        {"pt_BR", "pt-br"},       {"af_ZA@euro", "af"}, {"ja_JP.UTF-8", "en-gb"},
        {"C", "en-gb"},           {"POSIX", "en-gb"},   {"", "en-gb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Locale);
        EXPECT_EQ(DefaultVoiceFor(c.Locale, voices), c.Voice);
    }
    // With a plain "en" installed, that is English; with no voice at all, espeak-ng's own name.
    EXPECT_EQ(DefaultVoiceFor("C", {{"af", "Afrikaans"}, {"en", "English"}}), "en");
    EXPECT_EQ(DefaultVoiceFor("de_DE", {}), "en");
}

} // namespace
