/*
 * Tests vvRemoteSource without a network: a server in memory stands behind the transport
 * interface, answers ranged requests from a byte array and logs what it was asked. Tests open a
 * source through openFake(), read or prefetch, then compare the bytes delivered and the logged
 * requests with what should have been fetched. Opening is itself the first call, so counts start
 * from one and faults meant for reads are set to spare it. The last tests need no server; they
 * check how names and environment variables become a URL, a region and a decision to sign.
 */
#include "OivVolumeNodes/vv/vvRemoteSource.h"
#include "OivVolumeNodes/vv/vvReadPlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Length of the request that opens an object, 262144 bytes. The tests place their ranges around
// this boundary, since everything below it is already held after the open.
constexpr std::uint64_t FIRST = 256 * 1024;

// A server in memory: answers ranged GETs of `bytes` as a well-behaved server does, then
// lets the test spoil the reply.
struct FakeServer {
    std::vector<unsigned char> bytes;
    std::string etag = "\"v1\"";
    // Held by the transport for a whole batch, as several reader threads may fetch at once. The
    // tests look at the log without it, at moments when no read is running.
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked; // offset, length
    // Counts batches, while `asked` counts ranges: a prefetch of three ranges adds one here and
    // three there.
    int calls = 0;
    // Called after the correct reply has been filled in; the last argument is the number of the
    // batch, 1 being the open.
    std::function<void(const vvRemoteRequest&, vvRemoteReply&, int)> spoil;

    explicit FakeServer(std::size_t size) : bytes(size) {
        for (std::size_t i = 0; i < size; ++i) {
            // Multiplying by 7 alone would repeat every 256 bytes, and data from a wrong offset
            // could pass for the right one. The term i / 251 breaks that: byte 0 is 0, but byte
            // 256 is (1792 + 1) mod 256 = 1.
            bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
        }
    }

    void answer(const vvRemoteRequest& r, vvRemoteReply& reply, const std::string& ifMatch) {
        reply = vvRemoteReply();
        reply.transferred = true;
        reply.etag = etag;
        // The precondition comes before the range, so a changed object gives 412 whatever bytes
        // are asked for. An empty ifMatch sets no condition.
        if (!ifMatch.empty() && ifMatch != etag) {
            reply.status = 412;
            return;
        }
        const std::uint64_t size = bytes.size();
        if (r.offset >= size) {
            reply.status = 416;
            reply.contentRange = "bytes */" + std::to_string(size);
            return;
        }
        // A range running over the end is shortened: 1000 bytes asked for 10 before the end give
        // 10. The check above guarantees at least one byte here, so the inclusive last position
        // below cannot fall before the first.
        const std::uint64_t n = std::min(r.length, size - r.offset);
        reply.status = 206;
        // The last position is inclusive: 500 bytes from 262144 are reported as 262144-262643.
        reply.contentRange = "bytes " + std::to_string(r.offset) + "-" +
                             std::to_string(r.offset + n - 1) + "/" + std::to_string(size);
        reply.hasLength = true;
        reply.contentLength = n;
        std::memcpy(r.dest, bytes.data() + r.offset, n);
        reply.received = n;
    }
};

class FakeTransport : public vvRemoteTransport {
public:
    explicit FakeTransport(FakeServer* server) : m_server(server) {}
    // Answers the batch in order under one lock, so its ranges stay together in the log. The bytes
    // are already in the request's destination when the reply is spoiled; a source that trusted
    // the destination rather than the reply would deliver them.
    void fetch(const vvRemoteRequest* requests, vvRemoteReply* replies, std::size_t count,
               const std::string& ifMatch, const std::string&) override {
        std::lock_guard<std::mutex> lock(m_server->mutex);
        const int call = ++m_server->calls;
        for (std::size_t i = 0; i < count; ++i) {
            m_server->asked.emplace_back(requests[i].offset, requests[i].length);
            m_server->answer(requests[i], replies[i], ifMatch);
            if (m_server->spoil) {
                m_server->spoil(requests[i], replies[i], call);
            }
        }
    }

private:
    // Not owned. Each test declares its server before the source, so the server is destroyed last.
    FakeServer* m_server;
};

// The address is never contacted, as the fake transport takes every request; it matters only for
// the failure texts, which quote it. A refused open gives a null pointer and the reason in
// `failure`.
std::unique_ptr<vvRemoteSource> openFake(FakeServer& server, std::uint64_t cache,
                                         std::string* failure) {
    vvRemoteTarget target;
    target.url = "http://127.0.0.1:1/v.bvx";
    target.shown = target.url;
    return vvRemoteSource::open(target, std::make_unique<FakeTransport>(&server), cache, failure);
}

bool sameAsServer(const FakeServer& server, std::uint64_t at, const std::vector<unsigned char>& b) {
    return std::memcmp(server.bytes.data() + at, b.data(), b.size()) == 0;
}

TEST(vvRemoteSource, OpenIsOneRequestAndReadsFetchOnlyWhatIsMissing) {
    FakeServer server(3 * 1024 * 1024 + 123);
    std::string failure;
    auto source = openFake(server, 64 << 20, &failure);
    ASSERT_TRUE(source) << failure;
    EXPECT_EQ(source->size(), server.bytes.size());
    ASSERT_EQ(server.asked.size(), 1u);
    // The size is not known before the first reply, so the open asks for a fixed length and learns
    // the size from Content-Range.
    EXPECT_EQ(server.asked[0], std::make_pair(std::uint64_t(0), FIRST));

    std::vector<unsigned char> buffer(1000);
    EXPECT_EQ(source->read(FIRST - 1000, 1000, buffer.data()), 1000u); // from the first part
    EXPECT_TRUE(sameAsServer(server, FIRST - 1000, buffer));
    EXPECT_EQ(server.asked.size(), 1u);

    // Straddling the first part: only the missing bytes are asked for.
    EXPECT_EQ(source->read(FIRST - 500, 1000, buffer.data()), 1000u);
    EXPECT_TRUE(sameAsServer(server, FIRST - 500, buffer));
    ASSERT_EQ(server.asked.size(), 2u);
    // Of the 1000 bytes from FIRST - 500, the first 500 are held already; the request starts at
    // FIRST and covers the other 500.
    EXPECT_EQ(server.asked[1], std::make_pair(FIRST, std::uint64_t(500)));

    // At the end the count is short; past it, nothing.
    const std::uint64_t end = server.bytes.size();
    EXPECT_EQ(source->read(end - 10, 1000, buffer.data()), 10u);
    EXPECT_EQ(source->read(end, 1000, buffer.data()), 0u);
}

TEST(vvRemoteSource, PrefetchAsksForEveryMissingRangeAtOnceWithinTheCache) {
    FakeServer server(8 * 1024 * 1024);
    std::string failure;
    const std::uint64_t cache = 2 * 1024 * 1024;
    auto source = openFake(server, cache, &failure);
    ASSERT_TRUE(source) << failure;
    // The first range begins 100 bytes inside the part already held, so only 1000 of its 1100
    // bytes are requested. The other two are missing entirely, which makes four ranges asked for
    // with the open.
    const vvByteRange plan[] = {{FIRST - 100, 1100}, {1 << 20, 4096}, {3 << 20, 65536}};
    ASSERT_TRUE(source->prefetch(plan, 3));
    EXPECT_EQ(server.calls, 2); // the open, then one batch
    ASSERT_EQ(server.asked.size(), 4u);
    EXPECT_EQ(server.asked[1], std::make_pair(FIRST, std::uint64_t(1000)));
    const std::size_t before = server.asked.size();
    for (const vvByteRange& r : plan) {
        std::vector<unsigned char> b(static_cast<std::size_t>(r.length));
        ASSERT_EQ(source->read(r.offset, static_cast<std::uint32_t>(r.length), b.data()), r.length);
        EXPECT_TRUE(sameAsServer(server, r.offset, b));
    }
    // Reading the planned ranges back causes no further request: prefetch has put them all in the
    // cache.
    EXPECT_EQ(server.asked.size(), before);

    // The cache stays bounded; what it let go is fetched again, still right.
    std::vector<unsigned char> big(1 << 20);
    // Four reads of 1 MiB through a cache of 2 MiB, so earlier data has to go. The bound is
    // checked after each read, not just at the end.
    for (std::uint64_t at = 4 << 20; at < (8u << 20); at += big.size()) {
        ASSERT_EQ(source->read(at, static_cast<std::uint32_t>(big.size()), big.data()), big.size());
        EXPECT_TRUE(sameAsServer(server, at, big));
        EXPECT_LE(source->cachedBytes(), cache);
    }
    std::vector<unsigned char> b(4096);
    ASSERT_EQ(source->read(1 << 20, 4096, b.data()), 4096u);
    EXPECT_TRUE(sameAsServer(server, 1 << 20, b));
    // More than four new requests: the large reads account for four, and the block at 1 MiB,
    // prefetched earlier, has to be asked for once more.
    EXPECT_GT(server.asked.size(), before + 4);
}

TEST(vvRemoteSource, ThreadsAskingForOneRangeShareOneRequest) {
    FakeServer server(4 * 1024 * 1024);
    std::string failure;
    auto source = openFake(server, 64 << 20, &failure);
    ASSERT_TRUE(source) << failure;
    std::vector<std::thread> threads;
    // All buffers exist before the first thread starts, so the vector does not move while the
    // threads write through references to its elements.
    std::vector<std::vector<unsigned char>> out(6, std::vector<unsigned char>(1 << 20));
    for (auto& b : out) {
        threads.emplace_back([&] { source->read(2 << 20, 1 << 20, b.data()); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& b : out) {
        EXPECT_TRUE(sameAsServer(server, 2 << 20, b));
    }
    // One request for the open and one for all six threads. The count does not depend on timing: a
    // thread either joins the request under way or finds its bytes in the cache.
    EXPECT_EQ(server.asked.size(), 2u);
}

// Each spoiled answer fails the read with its reason and delivers nothing; after a change of
// the object no read delivers again.
TEST(vvRemoteSource, SpoiledAnswersFailTheReadWithTheirReason) {
    struct Case {
        const char* what;
        std::function<void(const vvRemoteRequest&, vvRemoteReply&, int)> spoil;
        const char* reason;
        bool sticky;
    };
    // The numbers in the reasons follow from the read below, 1024 bytes at 1 MiB: one byte more
    // announced gives 1025, one fewer received gives 1023. A short body is tried five times before
    // the read gives up.
    const Case cases[] = {
        {"another range",
         [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.contentRange = "bytes 0-9/99"; },
         "with Content-Range 'bytes 0-9/99'", false},
        {"a longer body", [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.overflow = true; },
         "a longer body", false},
        {"another length",
         [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.contentLength += 1; },
         "with 1025 bytes", false},
        {"a plain 200", [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.status = 200; },
         "HTTP 200", false},
        {"a 500 every time", [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.status = 503; },
         "HTTP 503 for bytes", false},
        {"a short body every time",
         [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.received -= 1; },
         "ended after 1023 bytes (tried 5 times)", false},
        {"a precondition failure",
         [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.status = 412; },
         "changed since it was opened", true},
        {"another ETag", [](const vvRemoteRequest&, vvRemoteReply& r, int) { r.etag = "\"v2\""; },
         "changed since it was opened (ETag \"v2\", was \"v1\")", true},
        {"another size",
         [](const vvRemoteRequest& q, vvRemoteReply& r, int) {
             // The range itself is repeated exactly as asked, so the total after the slash is the
             // only thing wrong with the reply.
             r.contentRange = "bytes " + std::to_string(q.offset) + "-" +
                              std::to_string(q.offset + q.length - 1) + "/5";
         },
         "its size is now 5 bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server(2 * 1024 * 1024);
        std::string failure;
        auto source = openFake(server, 64 << 20, &failure);
        ASSERT_TRUE(source) << failure;
        // Call 1 is the open and must succeed, or there would be no source to read from. Every
        // later call is spoiled, so retrying does not help.
        server.spoil = [&c](const vvRemoteRequest& q, vvRemoteReply& r, int call) {
            if (call > 1 && r.status == 206) {
                c.spoil(q, r, call);
            }
        };
        // Filled with a marker so that a failed read can be shown to leave the caller's buffer
        // untouched, even though the server did send the bytes.
        std::vector<unsigned char> b(1024, 0xEE);
        EXPECT_EQ(source->read(1 << 20, 1024, b.data()), 0u);
        EXPECT_NE(source->failure().find(c.reason), std::string::npos) << source->failure();
        EXPECT_NE(std::string(vvRemoteSource::threadFailure()).find("http://127.0.0.1:1/v.bvx"),
                  std::string::npos);
        EXPECT_EQ(b, std::vector<unsigned char>(1024, 0xEE));
        // Mended server: a passing fault is gone, a changed object stays refused.
        server.spoil = nullptr;
        const std::uint32_t again = source->read(1 << 20, 1024, b.data());
        // After a change of the object the source refuses for good, even when the server answers
        // correctly again; mixing bytes of two versions would go unnoticed by the caller. After
        // the other faults the same source simply works again.
        EXPECT_EQ(again, c.sticky ? 0u : 1024u);
    }
}

TEST(vvRemoteSource, PassingFailuresAreRetried) {
    FakeServer server(2 * 1024 * 1024);
    std::string failure;
    auto source = openFake(server, 64 << 20, &failure);
    ASSERT_TRUE(source) << failure;
    // Call 2 gets a server error, call 3 half the body (2048 of 4096 bytes) and call 4 a broken
    // connection. Call 5 is left alone, so the read succeeds on its fourth attempt and the total
    // is 5 with the open.
    server.spoil = [](const vvRemoteRequest&, vvRemoteReply& r, int call) {
        if (call == 2) {
            r.status = 500;
        } else if (call == 3) {
            r.received /= 2;
        } else if (call == 4) {
            r.transferred = false;
            r.failure = "Connection reset by peer";
        }
    };
    std::vector<unsigned char> b(4096);
    ASSERT_EQ(source->read(1 << 20, 4096, b.data()), 4096u);
    EXPECT_TRUE(sameAsServer(server, 1 << 20, b));
    EXPECT_EQ(server.calls, 5);
}

TEST(vvRemoteSource, OpenRefusalsNameTheObject) {
    struct Case {
        int status;
        const char* reason;
    };
    for (const Case& c :
         {Case{404, "no such object (HTTP 404 NoSuchKey)"},
          Case{403, "access refused (HTTP 403 SignatureDoesNotMatch)"}, Case{400, "HTTP 400"}}) {
        FakeServer server(1000);
        // Here the open itself is spoiled, so there is no condition on the call number.
        server.spoil = [&c](const vvRemoteRequest&, vvRemoteReply& r, int) {
            r.status = c.status;
            // The text inside the Code element of the error body ends up in the message after the
            // status. The 400 has an empty body, and its message is the bare status.
            r.errorBody = c.status == 404   ? "<Error><Code>NoSuchKey</Code></Error>"
                          : c.status == 403 ? "<Error><Code>SignatureDoesNotMatch</Code></Error>"
                                            : "";
        };
        std::string failure;
        EXPECT_FALSE(openFake(server, 1 << 20, &failure));
        EXPECT_EQ(failure, std::string("http://127.0.0.1:1/v.bvx: ") + c.reason);
    }
    // A small object may come whole; a large one without ranges is refused.
    FakeServer small(1000), large(FIRST + 1);
    for (FakeServer* s : {&small, &large}) {
        s->spoil = [](const vvRemoteRequest&, vvRemoteReply& r, int) {
            r.status = 200;
            r.contentRange.clear();
        };
    }
    // Replaces what the loop has just set: a server ignoring the range would send all FIRST + 1
    // bytes, more than was asked for, which the reply reports as an overflow.
    large.spoil = [](const vvRemoteRequest&, vvRemoteReply& r, int) {
        r.status = 200;
        r.overflow = true;
    };
    std::string failure;
    auto source = openFake(small, 1 << 20, &failure);
    ASSERT_TRUE(source) << failure;
    EXPECT_EQ(source->size(), 1000u);
    EXPECT_FALSE(openFake(large, 1 << 20, &failure));
    EXPECT_NE(failure.find("does not serve byte ranges"), std::string::npos);
}

TEST(vvRemoteSource, NamesResolveWithoutShowingCredentials) {
    vvRemoteTarget t;
    std::string failure;
    ASSERT_TRUE(vvRemoteSource::resolve("https://user:pw@host:8443/a/b.bvx?X-Amz-Signature=ab", &t,
                                        &failure));
    // The URL used for requests stays exactly as given, while the name for display loses the user
    // part and has its query replaced by dots, so messages can quote it.
    EXPECT_EQ(t.url, "https://user:pw@host:8443/a/b.bvx?X-Amz-Signature=ab");
    EXPECT_EQ(t.shown, "https://host:8443/a/b.bvx?...");
    EXPECT_FALSE(t.sign);
    // In turn: a bucket without a key, a key without a bucket, a URL without a host, and a scheme
    // that is not remote.
    for (const char* bad : {"s3://bucket", "s3:///key", "http:///x", "file:///x"}) {
        EXPECT_FALSE(vvRemoteSource::resolve(bad, &t, &failure)) << bad;
    }
    EXPECT_TRUE(vvRemoteSource::isRemoteName("HTTPS://h/x"));
    EXPECT_FALSE(vvRemoteSource::isRemoteName("/data/http://x"));
    EXPECT_FALSE(vvRemoteSource::isRemoteName(nullptr));
}

// The variables of one case of the table below.
const std::vector<std::pair<std::string, std::string>>* g_variables = nullptr;

// Stands in for the environment. A plain function cannot carry the case's table with it, hence the
// global pointer, which must be set before the call. An unset variable reads as an empty string.
std::string lookUp(const char* name) {
    for (const auto& v : *g_variables) {
        if (v.first == name) {
            return v.second;
        }
    }
    return "";
}

TEST(vvRemoteSource, S3NamesAddressAwsByHostAndOtherServersByPath) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> variables;
        const char* name;
        const char* url; // null: refused
        const char* region;
        bool sign;
    };
    // Without an endpoint the bucket becomes part of the host name; with one it becomes the first
    // part of the path, and the endpoint's trailing slash is not doubled. In the key a space
    // becomes %20 and a plus %2B, while slashes stay. AWS_REGION wins over AWS_DEFAULT_REGION, and
    // us-east-1 is used when neither is set. Both keys mean a signed request, none an unsigned
    // one, and one without the other is refused.
    const Case cases[] = {
        {{{"AWS_ACCESS_KEY_ID", "K"}, {"AWS_SECRET_ACCESS_KEY", "S"}, {"AWS_REGION", "eu-west-3"}},
         "s3://survey-data/a b/v+1.bvx",
         "https://survey-data.s3.eu-west-3.amazonaws.com/a%20b/v%2B1.bvx",
         "eu-west-3",
         true},
        {{{"AWS_DEFAULT_REGION", "ap-south-1"}},
         "s3://b/k.bvx",
         "https://b.s3.ap-south-1.amazonaws.com/k.bvx",
         "ap-south-1",
         false},
        {{}, "s3://b/k.bvx", "https://b.s3.us-east-1.amazonaws.com/k.bvx", "us-east-1", false},
        {{{"AWS_ENDPOINT_URL", "http://127.0.0.1:9000/"},
          {"AWS_ACCESS_KEY_ID", "K"},
          {"AWS_SECRET_ACCESS_KEY", "S"},
          {"AWS_REGION", "r1"},
          {"AWS_DEFAULT_REGION", "r2"}},
         "s3://b/dir/k.bvx",
         "http://127.0.0.1:9000/b/dir/k.bvx",
         "r1",
         true},
        {{{"AWS_ACCESS_KEY_ID", "K"}}, "s3://b/k.bvx", nullptr, "", false},
        {{{"AWS_SECRET_ACCESS_KEY", "S"}}, "s3://b/k.bvx", nullptr, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_variables = &c.variables;
        vvRemoteTarget t;
        std::string failure;
        const bool ok = vvRemoteSource::resolve(c.name, &lookUp, &t, &failure);
        ASSERT_EQ(ok, c.url != nullptr) << failure;
        if (!ok) {
            // The refusal must name the object and an AWS_ variable, but must not print the
            // secret's value after an equals sign.
            EXPECT_NE(failure.find("s3://b/k.bvx: AWS_"), std::string::npos) << failure;
            EXPECT_EQ(failure.find("=S"), std::string::npos);
            continue;
        }
        EXPECT_EQ(t.url, c.url);
        EXPECT_EQ(t.shown, c.name);
        EXPECT_EQ(t.region, c.region);
        EXPECT_EQ(t.sign, c.sign);
        // An unsigned target carries no secret key at all.
        EXPECT_EQ(t.secretKey, c.sign ? "S" : "");
    }
    // The table is local to this test, so the pointer must not outlive it.
    g_variables = nullptr;
}

} // namespace
