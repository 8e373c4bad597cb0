// Replays the fuzz targets' checked-in corpus and every input that once broke a target
// (fuzz/regressions/TARGET/) through the same targets, in every build the suite runs in: a
// crash found by fuzzing stays a test here once its input is added.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};

TEST(FuzzCorpus, EveryCheckedInInputRunsCleanlyThroughItsTarget) {
    const Target targets[] = {{"header_block", &fuzztargets::headerBlock},
                              {"cookie_scan", &fuzztargets::cookieScan},
                              {"percent_decode", &fuzztargets::percentDecode},
                              {"response", &fuzztargets::response}};
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        const std::vector<std::string> corpus = filesIn(std::string(DRIVENET_FUZZ_DIR) + "/corpus/" + t.name);
        EXPECT_GE(corpus.size(), 4u) << "the seed corpus is missing";
        std::vector<std::string> inputs = corpus;
        for (const std::string& f : filesIn(std::string(DRIVENET_FUZZ_DIR) + "/regressions/" + t.name))
            inputs.push_back(f);
        for (const std::string& file : inputs) {
            SCOPED_TRACE(file);
            const std::string bytes = testsupport::TempDir::readFile(file);
            EXPECT_EQ(t.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        }
        // The empty input and a single byte too.
        EXPECT_EQ(t.run(nullptr, 0), 0);
        const uint8_t one = 0xff;
        EXPECT_EQ(t.run(&one, 1), 0);
    }
}

}  // namespace
