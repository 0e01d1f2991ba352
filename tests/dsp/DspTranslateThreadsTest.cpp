// Translations on two threads at once give what one thread gives alone: the
// translator keeps no state outside its own object.
#include <gtest/gtest.h>

#include "tests/dsp/DspCorpus.h"

#include <string>
#include <thread>
#include <vector>

#include "dsp/DspTranslator.h"

namespace {

// Translates a thousand texts on one thread, then the same texts on two threads at once, and
// expects equal outcomes text by text. CorpusTexts feeds Texts, which pads the corpus with damaged
// copies, and TranslateOne turns each text into an Outcome, with a thrown translate error kept as
// data so that failures compare too. The single-threaded pass comes first because its results are
// the reference for both threads.
std::vector<std::string> CorpusTexts() {
    return ReadDspCorpus({"tests/data/dsp/m1-12", "tests/data/dsp/m1-13"});
}

// The corpus, then its texts cut short and with one ";" removed, up to count
// texts: a mix of accepted texts, syntax errors and internal errors.
std::vector<std::string> Texts(std::size_t count) {
    const std::vector<std::string> corpus = CorpusTexts();
    std::vector<std::string> texts(corpus);
    // The step limit ends the loop even when the corpus is empty and no pass adds a text.
    for (std::size_t step = 1; texts.size() < count && step < 400; ++step) {
        for (const std::string& text : corpus) {
            if (texts.size() >= count)
                break;
            // The modulus is size + 1, so cut runs from 0 to the full length and substr and find
            // take it even for an empty text. Step 2 on a text of 100 characters gives 74 % 101 =
            // 74, so the first 74 stay.
            const std::size_t cut = (step * 37) % (text.size() + 1);
            if (step % 2 == 0) {
                texts.push_back(text.substr(0, cut));
            } else {
                const std::size_t semicolon = text.find(';', cut);
                texts.push_back(semicolon == std::string::npos ? text.substr(cut)
                                                               : text.substr(0, semicolon) + text.substr(semicolon + 1));
            }
        }
    }
    texts.resize(count);
    return texts;
}

struct Outcome {
    DspTranslation translation;
    std::string error;

    bool operator==(const Outcome& other) const {
        return translation.text == other.translation.text && translation.accepted == other.translation.accepted &&
               translation.stopOffset == other.translation.stopOffset && error == other.error;
    }
};

Outcome TranslateOne(const std::string& text) {
    Outcome outcome;
    try {
        outcome.translation = TranslateDspCodeDetailed(text);
    } catch (const DspTranslateError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

TEST(DspTranslateThreads, TwoThreadsTranslateAsOneDoes) {
    const std::vector<std::string> texts = Texts(1000);
    ASSERT_EQ(texts.size(), 1000u);
    std::vector<Outcome> alone;
    for (const std::string& text : texts)
        alone.push_back(TranslateOne(text));

    // Every slot exists before the threads start, so each thread writes its own elements, nothing
    // reallocates and no lock is needed.
    std::vector<std::vector<Outcome>> together(2, std::vector<Outcome>(texts.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 2; ++t) {
        // t is copied because the loop changes it while the thread runs; the rest outlives the
        // threads until the join.
        threads.emplace_back([&, t] {
            // Opposite orders, so that different texts meet.
            for (std::size_t k = 0; k < texts.size(); ++k) {
                const std::size_t i = t == 0 ? k : texts.size() - 1 - k;
                together[t][i] = TranslateOne(texts[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    int accepted = 0;
    int rejected = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(together[0][i] == alone[i]) << "thread 0, text " << i << ":\n"
                                                << texts[i];
        EXPECT_TRUE(together[1][i] == alone[i]) << "thread 1, text " << i << ":\n"
                                                << texts[i];
        (alone[i].translation.accepted ? accepted : rejected) += 1;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
}

}  // namespace
