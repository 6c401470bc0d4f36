#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "AppSession.h"
#include "TempContainer.h"

namespace {

namespace fs = std::filesystem;

// A course of two chapters with small stand-in files, and the program serving it.
struct ContentProgramTest : testing::Test {
    TempContainer folder;
    std::unique_ptr<ContentProgram> program;
    std::string base;
    int port = 0;

    void SetUp() override {
        const fs::path course = folder.path() / "course";
        fs::create_directories(course / "media");
        std::ofstream(course / "media" / "7-360p.mp4") << std::string(1000, 'v');
        std::ofstream(folder.path() / "secret.txt") << "outside";
        std::ofstream(course / "course.json") << R"({"collection": "55", "chapters": [
            {"id": 7, "name": "Stance", "duration": 4, "thumbnail": "media/7.jpg",
             "files": [{"quality": "360p", "file": "media/7-360p.mp4"}]},
            {"id": 8, "name": "Guard", "files": []}]})";
        program = std::make_unique<ContentProgram>(LUMATRA_CONTENT_BINARY, course, "k3y");
        base = program->baseURL();
        ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0U) << base;
        port = std::stoi(base.substr(17));
    }

    void TearDown() override {
        if (program) {
            EXPECT_TRUE(program->stop()) << "the program did not exit cleanly on SIGTERM";
        }
    }

    httplib::Result get(const std::string& path, bool authorised = true,
                        const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", port);
        if (authorised) {
            client.set_basic_auth("k3y", "");
        }
        return client.Get(path, headers);
    }
};

TEST_F(ContentProgramTest, AnswersInThePlatformsFormatsBehindTheKey) {
    auto items = get("/collections/55/items");
    ASSERT_TRUE(items);
    EXPECT_EQ(items->status, 200);
    EXPECT_NE(items->body.find(R"("_embedded":{"items":[)"), std::string::npos);
    EXPECT_NE(items->body.find(R"("duration":{"seconds":4})"), std::string::npos);
    EXPECT_NE(items->body.find(R"("medium":")" + base + "files/media/7.jpg"), std::string::npos);

    auto files = get("/videos/7/files?format=mp4");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->status, 200);
    EXPECT_EQ(files->body, R"([{"_links":{"source":{"href":")" + base +
                               R"(files/media/7-360p.mp4"}},"quality":"360p"}])");

    struct Case {
        const char* path;
        bool authorised;
        int status;
    };
    for (const Case& c :
         {Case{"/collections/55/items", false, 401}, Case{"/videos/7/files?format=mp4", false, 401},
          Case{"/collections/56/items", true, 404}, Case{"/videos/9/files?format=mp4", true, 404},
          Case{"/elsewhere", true, 404}}) {
        auto answer = get(c.path, c.authorised);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
    }
    auto wrongKey = httplib::Client("127.0.0.1", port);
    wrongKey.set_basic_auth("other", "");
    EXPECT_EQ(wrongKey.Get("/collections/55/items")->status, 401);
}

TEST_F(ContentProgramTest, ServesMediaWithRangesAndNothingOutsideTheCourse) {
    auto whole = get("/files/media/7-360p.mp4", false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), 1000U);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");

    auto part = get("/files/media/7-360p.mp4", false, {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body.size(), 100U);

    for (const char* path : {"/files/../secret.txt", "/files/%2e%2e/secret.txt",
                             "/files/media/../../secret.txt", "/files/media"}) {
        auto answer = get(path, false);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
    }
}

TEST(ContentProgramOptions, RefusesToStartWithoutACourseOrKey) {
    const std::string binary = LUMATRA_CONTENT_BINARY;
    EXPECT_NE(std::system((binary + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system(("env -u LUMATRA_CONTENT_KEY " + binary +
                           " --course /nonexistent >/dev/null 2>&1")
                              .c_str()),
              0);
}

}  // namespace
