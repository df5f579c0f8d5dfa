/*
 * Tests a preferences store that keeps each suite as a property-list file under a temporary home.
 * Its behaviour is checked against the store's own command-line tool and against python's
 * plistlib, both run as separate processes on the same files. The fixture gives each test a fresh
 * home and a tool() helper that runs the tool with HOME set there. The tests cover the path
 * layout, typed getters, synchronising and merging with another writer, and reloading after the
 * folder changes. They also cover corrupt and hostile files set aside before overwriting, and
 * faults from permissions, odd file types and a size limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// A group-container suite name; the first test shows that such names map under Library/Group
// Containers.
constexpr const char* kGroup = "Q7T3VN5XK2.group.cn.example.Test";

class UserDefaultsTest : public ::testing::Test {
protected:
    // XQ_TOOLS_DIR is a macro naming the folder that holds the tool.
    std::string xqDefaults() { return std::string(XQ_TOOLS_DIR) + "/xq-defaults"; }
    // The program path goes first as argv[0]. HOME points at this test's home, so the tool
    // resolves the same files as the store in this process.
    xqtest::ProgramResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), xqDefaults());
        return xqtest::runProgram(args, {{"HOME", home.path()}});
    }
    // Every path the tests check is built from this home.
    xqtest::TempHome home;
};

// A group-style name maps into a group container, other names into Library/Preferences, and the
// global domain into a hidden file. An empty name, the reserved global-domain name and a name that
// would climb out of the folder give no suite.
TEST_F(UserDefaultsTest, FilesLiveAtThePlatformLayout) {
    EXPECT_EQ(UserDefaults::suite(kGroup)->path(),
              home / (std::string("Library/Group Containers/") + kGroup + "/Library/Preferences/" + kGroup + ".plist"));
    EXPECT_EQ(UserDefaults::suite("com.example.app")->path(), home / "Library/Preferences/com.example.app.plist");
    EXPECT_EQ(UserDefaults::globalDomain()->path(), home / "Library/Preferences/.GlobalPreferences.plist");
    EXPECT_FALSE(UserDefaults::suite(""));
    EXPECT_FALSE(UserDefaults::suite("NSGlobalDomain"));
    EXPECT_FALSE(UserDefaults::suite("../escape"));
}

// Getters convert across types. A string gives its leading integer (12 from "12abc"), a real is
// truncated (2.75 gives 2), and a missing key gives 0. A number read from text makes a boolean
// true.
TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
    auto d = UserDefaults::suite("com.example.app");
    d->set("int", Value(42));
    d->set("text", Value("12abc"));
    d->set("yes", Value("YES"));
    d->set("real", Value(2.75));
    d->set("flag", Value(true));
    d->set("list", Value(Array{Value("a"), Value("b")}));
    // A file URL reads back as stored; a path in the private home that nothing creates keeps the
    // answer independent of what exists elsewhere on the machine.
    const std::string missing = home / "no-such-file";
    d->setURL(URL::fileURLWithPath(missing, false), "file");
    d->setURL(URL::parse("https://example.com"), "web");
    EXPECT_EQ(d->integer("int"), 42);
    EXPECT_EQ(d->integer("text"), 12);
    EXPECT_EQ(d->integer("real"), 2);
    EXPECT_EQ(d->integer("missing"), 0);
    EXPECT_EQ(d->string("int"), "42");
    EXPECT_TRUE(d->boolean("yes"));
    EXPECT_TRUE(d->boolean("flag"));
    EXPECT_TRUE(d->boolean("text"));  // "12abc" reads as 12
    EXPECT_DOUBLE_EQ(d->doubleValue("real"), 2.75);
    EXPECT_EQ(d->stringArray("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(d->dictionary("list"));
    EXPECT_EQ(d->url("file")->absoluteString(), URL::fileURLWithPath(missing, false).absoluteString());
    EXPECT_EQ(d->url("web")->absoluteString(), "https://example.com");
    // A value holding an arbitrary object cannot go into a property list, so set reports failure.
    EXPECT_FALSE(d->set("object", Value(ObjectPtr(std::make_shared<Object>()))));
    // Setting an empty Value removes the key, so object then reads as absent.
    d->set("int", Value());
    EXPECT_TRUE(d->object("int").isAbsent());
}

// Writes stay in this process until synchronize. The tool first fails to find the key (non-zero
// status) and, after synchronizing, prints it as a JSON array.
TEST_F(UserDefaultsTest, AnotherProcessSeesSynchronisedWritesAndWeSeeItsWrites) {
    auto d = UserDefaults::suite(kGroup);
    d->set("FinderSyncSelectedUrls", Value(Array{Value("/tmp/a b.zip")}));
    auto before = tool({"read", kGroup, "FinderSyncSelectedUrls"});
    EXPECT_NE(before.status, 0);  // not synchronised yet
    ASSERT_TRUE(d->synchronize());
    auto after = tool({"read", kGroup, "FinderSyncSelectedUrls"});
    EXPECT_EQ(after.output, "[\"/tmp/a b.zip\"]\n");

    // The other process writes another key; ours is kept and theirs seen without reopening.
    ASSERT_EQ(tool({"write", kGroup, "config", "{\"spacePreviewStyle\":1}"}).status, 0);
    // No synchronize or reopen comes before this read, so object() must notice the file's change
    // by itself.
    EXPECT_EQ(d->object("config")["spacePreviewStyle"], Value(1));
    EXPECT_EQ(d->stringArray("FinderSyncSelectedUrls"), std::vector<std::string>{"/tmp/a b.zip"});

    // Unsynchronised local changes survive a merge with another process's write.
    d->set("mine", Value(1));
    ASSERT_EQ(tool({"write", kGroup, "theirs", "2"}).status, 0);
    // This synchronize merges: the pending "mine" is written beside the tool's "theirs", and the
    // earlier "config" survives.
    ASSERT_TRUE(d->synchronize());
    // The file is parsed directly to check what reached disk, not the store's view of it.
    auto all = PropertyList::parse(*xqtest::readFile(d->path()));
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)["mine"], Value(1));
    EXPECT_EQ((*all)["theirs"], Value(2));
    EXPECT_EQ((*all)["config"]["spacePreviewStyle"], Value(1));
}

// Another process's change is seen by the very next read, whatever happened to the folder around the
// file in between: made after the first read, the file removed, the whole folder removed and made
// again, and with more files open than the process keeps folder handles for.
TEST_F(UserDefaultsTest, AnotherProcessesChangeIsSeenAtOnceWhateverHappenedToTheFolder) {
    namespace fs = std::filesystem;
    const std::string folder = home / "Library/Preferences";
    auto d = UserDefaults::suite("com.example.look");
    // With no folder at all, the read gives absent rather than an error.
    EXPECT_TRUE(d->object("k").isAbsent());  // read before the folder exists
    ASSERT_EQ(tool({"write", "com.example.look", "k", "1"}).status, 0);
    EXPECT_EQ(d->object("k"), Value(1));

    // After the file is removed, the next read gives absent rather than the earlier value.
    ASSERT_TRUE(fs::remove(d->path()));
    EXPECT_TRUE(d->object("k").isAbsent());
    ASSERT_EQ(tool({"write", "com.example.look", "k", "2"}).status, 0);
    EXPECT_EQ(d->object("k"), Value(2));

    // remove_all deletes the whole folder. The tool makes it again, and the store must still find
    // the new file, twice in a row.
    fs::remove_all(folder);
    EXPECT_TRUE(d->object("k").isAbsent());
    ASSERT_EQ(tool({"write", "com.example.look", "k", "3"}).status, 0);
    EXPECT_EQ(d->object("k"), Value(3));
    fs::remove_all(folder);
    ASSERT_EQ(tool({"write", "com.example.look", "k", "4"}).status, 0);
    EXPECT_EQ(d->object("k"), Value(4));

    // Group containers: a folder each, more folders than the process keeps handles on.
    auto group = [](int i) { return "Q7T3VN5XK2.group.cn.example.look" + std::to_string(i); };
    // Ten suites, each in its own group folder, each read once while still empty.
    std::vector<std::shared_ptr<UserDefaults>> many;
    for (int i = 0; i < 10; ++i) {
        many.push_back(UserDefaults::suite(group(i)));
        EXPECT_TRUE(many.back()->object("k").isAbsent());
    }
    // Each round, the tool writes suites 0, 3, 6 and 9 in turn. After each write, a suite must
    // read absent unless its index is a multiple of 3 and it has already been written. For
    // example, in round 0 with i = 3, suites 0 and 3 hold values while 6 and 9 are still absent;
    // in round 1 all four hold values.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 10; i += 3) {
            ASSERT_EQ(tool({"write", group(i), "k", std::to_string(i + round)}).status, 0);
            for (int j = 0; j < 10; ++j)
                EXPECT_EQ(many[j]->object("k").isAbsent(), j % 3 != 0 || (round == 0 && j > i)) << j;
            // The written suite shows i + round, so round 1 proves that a second change to a file
            // already read is seen too.
            EXPECT_EQ(many[i]->object("k"), Value(i + round)) << group(i);
        }
    // The first suite still reads its last value after all the activity in the group folders.
    EXPECT_EQ(d->object("k"), Value(4));
}

// A truncated file reads as an empty domain. The next synchronize writes only the new key, and
// first keeps the old bytes in a file named after the plist with a .corrupt- suffix.
TEST_F(UserDefaultsTest, ACorruptFileReadsEmptyAndIsKeptAsideBeforeOverwrite) {
    auto d = UserDefaults::suite("com.example.corrupt");
    xqtest::writeFile(d->path(), "<?xml version=\"1.0\"?><plist><dict><key>trunc");
    EXPECT_TRUE(d->object("trunc").isAbsent());
    EXPECT_TRUE(d->persistentDomain().empty());
    d->set("fresh", Value(1));
    ASSERT_TRUE(d->synchronize());
    EXPECT_EQ(PropertyList::parse(*xqtest::readFile(d->path())), Value(Dictionary{{"fresh", Value(1)}}));
    auto names = xqtest::listDirectory(home / "Library/Preferences");
    // The text after "corrupt-" is not fixed by the test, so the kept-aside file is found by
    // prefix.
    auto aside = std::find_if(names.begin(), names.end(), [](const std::string& n) {
        return n.rfind("com.example.corrupt.plist.corrupt-", 0) == 0;
    });
    ASSERT_NE(aside, names.end());
    EXPECT_EQ(xqtest::readFile(home / ("Library/Preferences/" + *aside)),
              "<?xml version=\"1.0\"?><plist><dict><key>trunc");
}

// A suite's own keys are searched first, then the global domain, then registered defaults. A
// registered value shows only where no other domain has the key.
TEST_F(UserDefaultsTest, GlobalAndRegisteredDomainsAreSearchedLast) {
    auto global = UserDefaults::globalDomain();
    global->set("AppleLanguages", Value(Array{Value("zh-Hans")}));
    global->set("shared", Value("global"));
    UserDefaults::registerDefaults({{"shared", Value("registered")}, {"onlyRegistered", Value(5)}});
    auto d = UserDefaults::suite("com.example.search");
    EXPECT_EQ(d->string("shared"), "global");
    EXPECT_EQ(d->integer("onlyRegistered"), 5);
    d->set("shared", Value("own"));
    EXPECT_EQ(d->string("shared"), "own");
    // Registered defaults are not tied to the suite object, so they are cleared here to keep later
    // tests unaffected.
    UserDefaults::resetRegisteredDefaults();
}

}  // namespace

// ---- files the store did not write, and files it cannot use ------------------------------------------

namespace {

// Writes and checks preference files with python's plistlib: another writer and reader of the format.
constexpr const char* kPlistlibScript = R"PY(
import datetime, math, plistlib, struct, sys

def values(binary):
    v = {
        "int_min": -2**63, "int_max": 2**63 - 1, "uint_max": 2**64 - 1, "uint_2_63": 2**63,
        "small": [0, -1, 255, 256, 65535, 65536, 2**32],
        "reals": [0.1, -0.0, 1e308, 5e-324, float("inf"), float("-inf"), float("nan")],
        "texts": ["plain", "中文 ✓ 🎉", ""],
        "data": bytes(range(256)), "empty_data": b"",
        "flags": [True, False],
        "dates": [datetime.datetime(y, 1, 1) for y in (1, 1000, 1901, 1932, 1933, 1969, 1970, 2001, 2038, 2100, 4001, 9999)]
                 + [datetime.datetime(9999, 12, 31, 23, 59, 59), datetime.datetime(1932, 12, 13, 20, 45, 52)],
        "nested": {"a": [1, [2, [3, {"b": [{}]}]]], "empty_list": [], "empty_dict": {}},
    }
    if binary:
        v["nul"] = "secret.txt\0.zip"
        v["k\0ey"] = "key with NUL"
        v["nul_unicode"] = "中\0文"
        v["uid"] = plistlib.UID(7)
        v["uid_max"] = plistlib.UID(2**64 - 1)
        v["fraction_date"] = datetime.datetime(2100, 6, 1, 12, 30, 15, 250000)
    return v

def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return struct.pack(">d", a) == struct.pack(">d", b) or (math.isnan(a) and math.isnan(b))
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b

command, path, form = sys.argv[1:4]
binary = form == "binary"
if command == "write":
    with open(path, "wb") as f:
        plistlib.dump(values(binary), f, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)
else:
    with open(path, "rb") as f:
        found = plistlib.load(f)
    expected = values(binary)
    expected["written"] = "by the store"
    bad = [k for k in expected.keys() | found.keys() if not same(expected.get(k), found.get(k))]
    for k in sorted(bad):
        print(repr(k), repr(expected.get(k)), "!=", repr(found.get(k)))
    sys.exit(1 if bad else 0)
)PY";

// Uses /usr/bin/python3 when it exists, otherwise the bare name python3.
std::string python() { return xqtest::fileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The names in a folder that are neither the preferences file, its lock nor a file set aside.
std::vector<std::string> strayFiles(const std::string& folder, const std::string& plistName) {
    // Collects the names a failed write must not leave behind: anything other than the plist, its
    // dot-prefixed lock file and files set aside with the .corrupt- prefix.
    std::vector<std::string> stray;
    for (const auto& name : xqtest::listDirectory(folder))
        if (name != plistName && name != "." + plistName + ".lock" && name.rfind(plistName + ".corrupt-", 0) != 0)
            stray.push_back(name);
    return stray;
}

// Counts occurrences, not lines: each match advances past itself, so "aa" in "aaaa" counts 2, and
// a path named twice on one line counts twice.
std::size_t linesMentioning(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++count;
    return count;
}

}  // namespace

// For both the binary and XML forms, plistlib writes extreme integers, special reals, dates far
// from the present, raw bytes and nested containers. The store reads some of them back exactly and
// adds one key. plistlib then compares every key, with reals compared by their bytes, so a write
// must keep every key it did not touch.
TEST_F(UserDefaultsTest, AWriteChangesOnlyTheKeysItWritesInFilesOfAnotherWriter) {
    std::string script = home / "plistlib_check.py";
    xqtest::writeFile(script, kPlistlibScript);
    for (const char* form : {"binary", "xml"}) {
        SCOPED_TRACE(form);
        std::string domain = std::string("com.example.plistlib.") + form;
        auto d = UserDefaults::suite(domain);
        // The folder is made first because plistlib opens the file path directly, and that fails
        // when the folder is missing.
        xqtest::makeDirectories(home / "Library/Preferences");
        auto written = xqtest::runProgram({python(), script, "write", d->path(), form});
        ASSERT_EQ(written.status, 0) << written.error;

        // What we read is what was written, exactly.
        EXPECT_EQ(d->object("uint_max"), Value(std::numeric_limits<std::uint64_t>::max()));
        EXPECT_EQ(d->object("int_min"), Value(std::numeric_limits<std::int64_t>::min()));
        // Index 10 of the year list is 4001 and index 0 is year 1, dates far outside the usual
        // range of the conversion.
        EXPECT_EQ(d->object("dates")[10].date()->description(), "4001-01-01 00:00:00 +0000");
        EXPECT_EQ(d->object("dates")[0].date()->description(), "0001-01-01 00:00:00 +0000");
        // Only the binary form holds the NUL and UID keys. The explicit length of 15 keeps the NUL
        // inside the expected string.
        if (std::string(form) == "binary") {
            EXPECT_EQ(d->string("nul"), std::string("secret.txt\0.zip", 15));
            EXPECT_EQ(d->object("uid"), KeyedArchiveUID::make(7));
        }

        d->set("written", Value("by the store"));
        ASSERT_TRUE(d->synchronize());
        auto checked = xqtest::runProgram({python(), script, "check", d->path(), form});
        // The script exits with 1 and prints each key that differs, so the output explains a
        // failure.
        EXPECT_EQ(checked.status, 0) << checked.output << checked.error;
    }
}

// Five unusable files must each read as an empty domain and log exactly one message naming the
// file. Each must be kept aside byte for byte when the next synchronize writes the new key.
TEST_F(UserDefaultsTest, HostileFilesReadAsCorruptAndAreSetAsideBeforeTheyAreOverwritten) {
    std::string deepBinary = [] {
        // 100,000 arrays, each holding the next; object references of 4 bytes, offsets of 8.
        const std::uint64_t count = 100001;
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Each object's start offset is recorded for the offset table written after all the
            // objects.
            offsets.push_back(out.size());
            if (i + 1 == count) {
                out += '\xA0';
                break;
            }
            out += '\xA1';
            // The reference to object i + 1 is written as 4 bytes, the most significant first.
            for (int b = 3; b >= 0; --b) out += static_cast<char>((i + 1) >> (8 * b));
        }
        std::uint64_t table = out.size();
        auto put = [&](std::uint64_t v) {
            for (int b = 7; b >= 0; --b) out += static_cast<char>(v >> (8 * b));
        };
        for (auto o : offsets) put(o);
        // Trailer: six zero bytes, the offset size 8 and the reference size 4, then the object
        // count, the top object 0 and the start of the offset table, each as 8 bytes.
        out += std::string(6, '\0') + '\x08' + '\x04';
        put(count);
        put(0);
        put(table);
        return out;
    }();
    std::string deepXML = "<plist>";
    // 200,000 opening tags that are never closed: very deep and unterminated.
    for (int i = 0; i < 200000; ++i) deepXML += "<array>";
    const std::pair<const char*, std::string> cases[] = {
        {"binary nested 100,000 deep", deepBinary},
        {"XML nested 200,000 deep", deepXML},
        {"not a dictionary", "<plist><array/></plist>"},
        {"truncated", "<?xml version=\"1.0\"?><plist><dict><key>trunc"},
        {"garbage", std::string("bplist00\xFF\xFF", 10)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Every case uses the same suite. The file and its aside copy are removed at the end of
        // the round, so the next case starts clean and finds exactly one aside file.
        auto d = UserDefaults::suite("com.example.hostile");
        xqtest::writeFile(d->path(), bytes);
        // stderr is captured so the messages can be counted: the two reads together must log one
        // message naming the path, not one per read.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(d->persistentDomain().empty());
        EXPECT_TRUE(d->object("anything").isAbsent());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesMentioning(log, d->path()), 1u) << log;
        d->set("fresh", Value(1));
        ASSERT_TRUE(d->synchronize());
        EXPECT_EQ(PropertyList::parse(*xqtest::readFile(d->path())), Value(Dictionary{{"fresh", Value(1)}}));
        std::string folder = home / "Library/Preferences";
        std::vector<std::string> aside;
        for (const auto& n : xqtest::listDirectory(folder))
            if (n.rfind("com.example.hostile.plist.corrupt-", 0) == 0) aside.push_back(n);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(xqtest::readFile(folder + "/" + aside[0]), bytes);
        std::filesystem::remove(folder + "/" + aside[0]);
        std::filesystem::remove(d->path());
    }
}

// A folder or FIFO at the file's path makes the write fail, leaves the path as it was and keeps
// the change pending. A sparse 100 GB file is set aside like a corrupt one and replaced by a
// regular file. Opening a FIFO for reading waits for a writer, so this test would hang if the
// store did that.
TEST_F(UserDefaultsTest, AFolderOrAFIFOAtThePathIsAnErrorAndAHugeFileIsSetAside) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
        bool writable;  // whether a write goes ahead (setting the file aside first)
    };
    const Case cases[] = {
        {"folder", [](const std::string& p) { xqtest::makeDirectories(p); }, false},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"100 GB sparse file",
         [](const std::string& p) {
             xqtest::writeFile(p, "");
             // 100ll << 30 is 100 × 2^30 bytes. truncate extends the empty file as a sparse file,
             // so it takes little disk space.
             ASSERT_EQ(::truncate(p.c_str(), 100ll << 30), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own suite, so what one case leaves at its path does not meet the
        // next; the writable case is named "big".
        auto d = UserDefaults::suite(std::string("com.example.odd.") + (c.writable ? "big" : c.name));
        xqtest::makeDirectories(home / "Library/Preferences");
        c.make(d->path());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(d->object("anything").isAbsent());
        d->set("fresh", Value(1));
        EXPECT_EQ(d->synchronize(), c.writable);
        std::string log = testing::internal::GetCapturedStderr();
        // At least one message is required, since both the read and the write may log.
        EXPECT_GE(linesMentioning(log, d->path()), 1u) << log;
        struct stat info {};
        ASSERT_EQ(::stat(d->path().c_str(), &info), 0);
        if (c.writable) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(d->persistentDomain(), (Dictionary{{"fresh", Value(1)}}));
        } else {
            EXPECT_FALSE(S_ISREG(info.st_mode));  // left as it was
            // The failed synchronize keeps the change in memory, so this process still reads it.
            EXPECT_EQ(d->integer("fresh"), 1);    // still pending here
        }
    }
}

// Three faults are tried: an unreadable file, a folder standing at the lock file's name, and a
// read-only folder. Each must make synchronize fail with one logged message and leave the file's
// bytes and the folder's names unchanged. After the fault is mended, the pending change must still
// be written.
TEST_F(UserDefaultsTest, AFileOrFolderThatCannotBeUsedMakesTheWriteFailAndLeavesTheFileIntact) {
    struct Case {
        const char* name;
        std::function<void(const std::string&path, const std::string&folder)> breakIt, mendIt;
        bool needsPermissions;
    };
    // The lock name is the plist name with a leading dot and a .lock suffix, the same name
    // strayFiles allows.
    const std::string lockOf = ".com.example.faults.plist.lock";
    const Case cases[] = {
        {"unreadable file", [](const std::string& p, const std::string&) { ::chmod(p.c_str(), 0); },
         [](const std::string& p, const std::string&) { ::chmod(p.c_str(), 0600); }, true},
        {"lock file that cannot be opened",
         [&](const std::string&, const std::string& f) {
             // The lock file from the earlier synchronize is removed first so a folder can take
             // its name.
             std::filesystem::remove(f + "/" + lockOf);
             xqtest::makeDirectories(f + "/" + lockOf);
         },
         [&](const std::string&, const std::string& f) { std::filesystem::remove(f + "/" + lockOf); }, false},
        {"read-only folder",
         [&](const std::string&, const std::string& f) {
             // The lock file is made before the folder turns read-only, so a missing lock is not
             // what fails.
             xqtest::writeFile(f + "/" + lockOf, "");
             ::chmod(f.c_str(), 0555);
         },
         [](const std::string&, const std::string& f) { ::chmod(f.c_str(), 0755); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = UserDefaults::suite("com.example.faults");
        std::string folder = home / "Library/Preferences";
        d->set("old", Value("kept"));
        // Each round starts from a synchronized file holding old = kept, whose bytes are compared
        // after the failed write.
        ASSERT_TRUE(d->synchronize());
        auto before = xqtest::readFile(d->path());

        std::optional<xqtest::FilePermissionsEnforced> enforced;
        if (c.needsPermissions) {
            // Permission faults only take effect without the capabilities that bypass them.
            // GTEST_SKIP returns from the whole test, so any cases after this one are skipped as
            // well.
            enforced.emplace();
            if (!enforced->active()) GTEST_SKIP() << "cannot give up the capabilities that bypass permissions";
        }
        c.breakIt(d->path(), folder);
        // A separate handle from suite() makes the failing write; d is used afterwards to read the
        // result.
        auto other = UserDefaults::suite("com.example.faults");
        other->set("new", Value("lost?"));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(other->synchronize());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesMentioning(log, d->path()), 1u) << log;
        c.mendIt(d->path(), folder);
        // Resetting the guard restores the capabilities before the file is read back.
        enforced.reset();

        EXPECT_EQ(xqtest::readFile(d->path()), before);
        EXPECT_EQ(strayFiles(folder, "com.example.faults.plist"), std::vector<std::string>{});
        // Once the fault is gone, the pending change is written beside the old value.
        EXPECT_TRUE(other->synchronize());
        EXPECT_EQ(d->string("old"), "kept");
        EXPECT_EQ(d->string("new"), "lost?");
        // The file is removed so the next case starts from a suite with no file.
        std::filesystem::remove(d->path());
    }
}

// A 64 KiB data value cannot fit under a 4096-byte file size limit, so synchronize fails. The old
// file must stay intact and no temporary file may remain. Once the limit is lifted, the same
// pending change is written.
TEST_F(UserDefaultsTest, AFullDiskMakesTheWriteFailAndLeavesNoTemporaryFile) {
    auto d = UserDefaults::suite("com.example.full");
    d->set("old", Value("kept"));
    ASSERT_TRUE(d->synchronize());
    auto before = xqtest::readFile(d->path());
    d->set("big", Value(Data(std::string(1 << 16, 'x').data(), 1 << 16)));
    bool written;
    testing::internal::CaptureStderr();
    {
        // The limit lasts only for this block, so it is lifted as soon as the failed write
        // returns.
        xqtest::FileSizeLimit limit(4096);
        written = d->synchronize();
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_EQ(linesMentioning(log, d->path()), 1u) << log;
    EXPECT_EQ(xqtest::readFile(d->path()), before);
    EXPECT_EQ(strayFiles(home / "Library/Preferences", "com.example.full.plist"), std::vector<std::string>{});
    EXPECT_TRUE(d->synchronize());
    // 1 << 16 is 65,536 bytes, so the whole value was written and read back.
    EXPECT_EQ(d->data("big")->size(), std::size_t(1) << 16);
}
