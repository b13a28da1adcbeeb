// The live view's site and server: what each path gives, that nothing outside the gallery, the
// histogram data and JSROOT is ever served, the listen addresses, and the board under a writer.
#include <pulseflow/histo/HistoWriter.h>
#include <pulseflow/live/LiveBoard.h>
#include <pulseflow/live/LiveServer.h>
#include <pulseflow/live/LiveSite.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Fixture for the site tests. One temporary folder holds a file with the text SECRET that lies
// outside every served area, a small JSROOT package, a finished histogram folder with a planted
// link, and a folder with a forged listing. A board holds one live run and two finished runs, and
// the site is built last over that board and the package folder.
class LiveSiteTest : public testing::Test {
protected:
    void SetUp() override {
        // The secret file is written first so that the links made below point at an existing file.
        // Any reply body holding "SECRET" means something outside was served.
        pftest::WriteFile(dir / "secret.txt", "SECRET");
        // A JSROOT package: served parts, a link out of it, a part that is not served.
        fs::create_directories(dir / "jsroot" / "modules" / "sub");
        // The "build" part holds a real file, yet the cases expect it to get 404, so only some
        // parts of the package are served.
        fs::create_directories(dir / "jsroot" / "build");
        pftest::WriteFile(dir / "jsroot" / "modules" / "main.mjs", "export {};");
        pftest::WriteFile(dir / "jsroot" / "modules" / "sub" / "x.mjs", "export {};");
        pftest::WriteFile(dir / "jsroot" / "LICENSE", "MIT");
        pftest::WriteFile(dir / "jsroot" / "build" / "jsroot.js", "x");
        // The link itself lies inside modules/ and ends in .mjs. The cases expect it to be
        // refused, so a servable name is not enough when the link's target is elsewhere.
        fs::create_symlink(dir / "secret.txt", dir / "jsroot" / "modules" / "link.mjs");
        // A finished folder whose picture was replaced by a link to a file outside it.
        pfhisto::Histogram1D h("ADCValue", *pfhisto::Axis::Uniform(0, 4, 4));
        h.Fill(1);
        std::string error;
        // A fatal failure in SetUp skips the test body. The message carries the writer's error
        // text.
        ASSERT_TRUE(pfhisto::WriteFolder(dir / "run7", {"Run 7", {&h}, {}}, error)) << error;
        fs::remove(dir / "run7" / "ADCValue.thumb.png");
        // The picture is replaced by a link with the same name, so /runs/2/ADCValue.thumb.png must
        // be refused even though the writer made that name.
        fs::create_symlink(dir / "secret.txt", dir / "run7" / "ADCValue.thumb.png");
        // This is a plain file in the run folder that the writer did not list, and the cases
        // expect 404 for it.
        pftest::WriteFile(dir / "run7" / "other.txt", "not of the gallery");
        // A folder whose histograms.json names a file outside it.
        fs::create_directories(dir / "forged");
        // The listing names one relative path out of the folder and one absolute path. The /runs/3
        // cases show that a name appearing in histograms.json does not by itself make a file
        // servable.
        pftest::WriteFile(dir / "forged" / "histograms.json",
                          R"({"format": "pulseflow-histograms", "histograms": [{"file": "../secret.txt"},)"
                          R"( {"file": "/etc/passwd"}]})");

        pflive::RunEntry live;
        live.label = "Run 8";
        live.live = true;
        live.state = "waiting";
        live.folder = (dir / "live").string();
        board.add(live); // "1"
        // A snapshot of 5 events is published before the site exists. So the live run already has
        // a histograms.json to serve, and it reports "running" rather than the "waiting" set
        // above.
        board.publish("1", std::make_shared<const std::string>("SNAPSHOT"), 5);
        pflive::RunEntry folder;
        folder.label = "Run 7";
        folder.folder = (dir / "run7").string();
        folder.state = "finished";
        folder.files = true;
        board.add(folder); // "2"
        // The same entry is reused for the third run with only its folder changed, so that run is
        // also finished and has files.
        folder.folder = (dir / "forged").string();
        board.add(folder); // "3"
        site = std::make_unique<pflive::LiveSite>(board, dir / "jsroot");
    }

    // Members are destroyed in reverse order: first the site, then the board, then the temporary
    // folder.
    pftest::TempDir dir;
    pflive::LiveBoard board;
    std::unique_ptr<pflive::LiveSite> site;
};

// Holds one path case. PrintTo makes gtest show only the path in test output.
struct PathCase {
    const char* path;
    int status;
    const char* type; // expected content type's start, for 200
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.path; }
};

class LiveSitePaths : public LiveSiteTest, public testing::WithParamInterface<PathCase> {};

// For a 200, the type only has to start with the expected prefix, and a body must exist. For any
// status, including a 404 that carries a body, the body must not hold the secret text.
TEST_P(LiveSitePaths, ServesOnlyTheGalleryTheDataAndJsroot) {
    const PathCase& c = GetParam();
    const pflive::Reply r = site->get(c.path);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
        EXPECT_TRUE(r.type.starts_with(c.type)) << r.type;
        ASSERT_TRUE(r.body);
    }
    if (r.body) {
        EXPECT_EQ(r.body->find("SECRET"), std::string::npos) << "a file outside was served";
    }
}

// The 404 half covers paths that name no gallery file, traversal with plain and percent-encoded
// dots, doubled slashes, and folders with and without a trailing slash. It also covers a run id
// not on the board, links, the package's build part, the empty path, and a file name followed by
// more path.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveSitePaths,
    testing::Values(PathCase{"/", 200, "text/html"}, PathCase{"/index.html", 200, "text/html"},
                    PathCase{"/live.js", 200, "text/javascript"}, PathCase{"/live.css", 200, "text/css"},
                    PathCase{"/runs.json", 200, "application/json"},
                    PathCase{"/runs/1/histograms.json", 200, "application/json"},
                    PathCase{"/runs/2/histograms.json", 200, "application/json"},
                    PathCase{"/runs/2/ADCValue.png", 200, "image/png"},
                    PathCase{"/runs/2/ADCValue.csv", 200, "text/csv"},
                    PathCase{"/runs/2/index.html", 200, "text/html"},
                    PathCase{"/jsroot/modules/main.mjs", 200, "text/javascript"},
                    PathCase{"/jsroot/modules/sub/x.mjs", 200, "text/javascript"},
                    PathCase{"/jsroot/LICENSE", 200, "text/plain"},
                    // Not files of the gallery, or not files at all.
                    PathCase{"/runs/1/ADCValue.png", 404, ""}, // a live run has no files yet
                    PathCase{"/runs/2/other.txt", 404, ""}, PathCase{"/runs/2/ADCValue.thumb.png", 404, ""},
                    PathCase{"/runs/3/../secret.txt", 404, ""}, PathCase{"/runs/3//etc/passwd", 404, ""},
                    PathCase{"/runs/2/", 404, ""}, PathCase{"/runs/2", 404, ""}, PathCase{"/runs/", 404, ""},
                    PathCase{"/runs/9/histograms.json", 404, ""}, PathCase{"/jsroot/", 404, ""},
                    PathCase{"/jsroot/modules", 404, ""}, PathCase{"/jsroot/modules/link.mjs", 404, ""},
                    PathCase{"/jsroot/build/jsroot.js", 404, ""},
                    PathCase{"/jsroot/modules/../../secret.txt", 404, ""},
                    PathCase{"/runs/2/../../secret.txt", 404, ""}, PathCase{"/../secret.txt", 404, ""},
                    PathCase{"//etc/passwd", 404, ""}, PathCase{"/etc/passwd", 404, ""},
                    PathCase{"/runs/2/%2e%2e/secret.txt", 404, ""}, PathCase{"", 404, ""},
                    PathCase{"/runs/2/ADCValue.png/x", 404, ""}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. The index keeps names distinct even when two paths map alike; for example,
        // "/" as case 0 gives "p__0".
        std::string n;
        for (char ch : std::string(info.param.path))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return "p" + n + "_" + std::to_string(info.index);
    });

// The runs list keeps the board's add order. Run 1 shows "running" and 5 events because SetUp
// published a snapshot.
TEST_F(LiveSiteTest, RunsListTheirStateAndVersion) {
    const pflive::Reply r = site->get("/runs.json");
    const auto list = nlohmann::json::parse(*r.body);
    ASSERT_EQ(list["runs"].size(), 3u);
    EXPECT_EQ(list["runs"][0]["label"], "Run 8");
    EXPECT_EQ(list["runs"][0]["state"], "running") << "a snapshot arrived";
    EXPECT_EQ(list["runs"][0]["events"], 5);
    EXPECT_EQ(list["runs"][1]["files"], true);
    // The version is read before a second publish so that the comparison shows publishing raises
    // it. The new snapshot text is then what run 1's histograms.json returns.
    const auto before = list["runs"][0]["version"].get<std::uint64_t>();
    board.publish("1", std::make_shared<const std::string>("NEWER"), 9);
    const auto after = nlohmann::json::parse(*site->get("/runs.json").body);
    EXPECT_GT(after["runs"][0]["version"].get<std::uint64_t>(), before);
    EXPECT_EQ(*site->get("/runs/1/histograms.json").body, "NEWER");
    // Once its folder is written, a live run is served from there.
    board.finish("1", "complete", false);
    EXPECT_EQ(*site->get("/runs/1/histograms.json").body, "NEWER") << "not written: the snapshot stays";
}

// A writer thread publishes 2000 snapshots, each made of 1000 copies of one letter (i = 27 gives
// 'b'). Meanwhile this thread reads the run as often as it can, and every snapshot it reads must
// be whole: the right size and a single letter.
TEST(LiveBoard, ReadersSeeWholeSnapshotsWhileOneIsPublished) {
    pflive::LiveBoard board;
    pflive::RunEntry e;
    e.live = true;
    const std::string id = board.add(e);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            board.publish(id, std::make_shared<const std::string>(std::string(1000, char('a' + i % 26))), i);
        done = true;
    });
    size_t seen = 0;
    // The loop runs until the writer is done and at least one snapshot has been read. A writer
    // that finishes before the first read therefore still leaves one check.
    while (!done || seen == 0) {
        auto run = board.run(id);
        // Before the first publish the run has no snapshot; such reads are skipped and not
        // counted.
        if (!run || !run->snapshot) continue;
        const std::string& s = *run->snapshot;
        ASSERT_EQ(s.size(), 1000u);
        // find_first_not_of(s[0]) finds any character unlike the first one. A mix of two letters
        // would mean a read overlapped a publish.
        ASSERT_EQ(s.find_first_not_of(s[0]), std::string::npos) << "a torn snapshot";
        ++seen;
    }
    writer.join();
    EXPECT_GT(seen, 0u);
}

// Holds one listen address case; a null host means the parser must refuse the text.
struct AddressCase {
    const char* text;
    const char* host; // nullptr: refused
    int port;
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.text; }
};

class ListenAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(ListenAddress, ParsesOrRefuses) {
    const AddressCase& c = GetParam();
    std::string host, error;
    // The port starts at -1 so that a success that never sets it cannot pass the "0" case, which
    // expects port 0.
    int port = -1;
    const bool ok = pflive::ParseListenAddress(c.text, host, port, error);
    // On a mismatch, the streamed error text shows why the parser refused.
    EXPECT_EQ(ok, c.host != nullptr) << error;
    if (!c.host) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListenAddress,
                         testing::Values(AddressCase{"8080", "127.0.0.1", 8080},
                                         AddressCase{"0", "127.0.0.1", 0},
                                         AddressCase{"0.0.0.0:80", "0.0.0.0", 80},
                                         AddressCase{"localhost:65535", "localhost", 65535},
                                         AddressCase{"[::1]:8080", "::1", 8080},
                                         AddressCase{"65536", nullptr, 0}, AddressCase{"-1", nullptr, 0},
                                         AddressCase{"", nullptr, 0}, AddressCase{"host:", nullptr, 0},
                                         AddressCase{":80", nullptr, 0}, AddressCase{"::1:80", nullptr, 0},
                                         AddressCase{"[::1]", nullptr, 0}, AddressCase{"80x", nullptr, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Listening on port 0 lets the system pick a free port, which url() then reports.
TEST_F(LiveSiteTest, ServerAnswersOverHttpAndStops) {
    pflive::LiveServer server(*site);
    std::string error;
    ASSERT_TRUE(server.listen("127.0.0.1:0", error)) << error;
    const std::string url = server.url();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:"));
    // A raw request, so that nothing tidies the path up on the way.
    const std::string port = url.substr(17, url.size() - 18);
    // bash opens a TCP connection on descriptor 3, writes the request with the target exactly as
    // given, and reads until the server closes. "Connection: close" is what makes the server
    // close, so that cat ends.
    auto get = [&](const std::string& target) {
        return pftest::RunCommand("bash -c " + pftest::ShellQuote("exec 3<>/dev/tcp/127.0.0.1/" + port +
                                                                  " && printf 'GET " + target +
                                                                  " HTTP/1.1\\r\\nHost: x\\r\\nConnection: "
                                                                  "close\\r\\n\\r\\n' >&3 && cat <&3"))
            .out;
    };
    EXPECT_TRUE(get("/runs/1/histograms.json").starts_with("HTTP/1.1 200")) << get("/runs/1/histograms.json");
    // Encoded slashes and dots reach the server undecoded. Whether the server decodes them or not,
    // each target must end in 404 with no secret in the reply.
    for (const char* target :
         {"/../secret.txt", "/runs/3/..%2fsecret.txt", "/runs/2/%2e%2e/%2e%2e/secret.txt"}) {
        const std::string reply = get(target);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << target << ": " << reply;
        EXPECT_EQ(reply.find("SECRET"), std::string::npos) << target;
    }
    // A second server must fail to listen on the port the first one holds, and say so in its
    // error.
    pflive::LiveServer busy(*site);
    EXPECT_FALSE(busy.listen("127.0.0.1:" + port, error)) << "the port is taken";
    EXPECT_TRUE(pftest::Contains(error, "cannot listen")) << error;
    server.stop();
    // After stop() nothing answers, so the reply holds no status line.
    EXPECT_FALSE(get("/").starts_with("HTTP")) << "stopped";
}

} // namespace
