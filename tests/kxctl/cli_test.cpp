// kxctl as a user runs it: the built binary beside the built module, each run with a deadline.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "cli_fixture.h"

namespace {

// Every object of the substitute driver's adapter, by the paths kxctl gives them.
std::vector<std::string> ExpectedPaths() {
    // One entry for the adapter and 17 for each device (itself, seven parts, four lines, three
    // units, two channels) make 35 paths.
    std::vector<std::string> paths{"adapter"};
    for (const char* device : {"device0", "device1"}) {
        std::string d = device;
        paths.push_back(d);
        for (const char* part :
             {"featureset", "mixer", "profile", "remote", "corvel", "unitmgr", "channelmgr"}) {
            paths.push_back(d + "." + part);
        }
        for (int i = 0; i < 4; ++i) paths.push_back(d + ".mixer.line" + std::to_string(i));
        for (int i = 0; i < 3; ++i) paths.push_back(d + ".unitmgr.unit" + std::to_string(i));
        for (int i = 0; i < 2; ++i) paths.push_back(d + ".channelmgr.channel" + std::to_string(i));
    }
    return paths;
}

// Whether a line of `text`, leading spaces aside, starts with `start`.
bool HasLineStarting(const std::string& text, const std::string& start) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        // On a blank line this search runs on into later lines, or to npos; the test against end
        // rejects both.
        size_t first = text.find_first_not_of(' ', begin);
        if (first < end && text.compare(first, start.size(), start) == 0) return true;
        begin = end + 1;
    }
    return false;
}

TEST_F(KxctlTest, TreePrintsEveryObjectWithItsIdAndSummary) {
    KxctlRun run = Ok({"tree"});
    for (const std::string& path : ExpectedPaths()) {
        // The space after the path keeps "device0.mixer.line0" from passing for a missing
        // "device0.mixer".
        EXPECT_TRUE(HasLineStarting(run.out, path + " ")) << path << " missing from\n" << run.out;
    }
    EXPECT_NE(run.out.find("serial 0x4B580002"), std::string::npos);
    EXPECT_NE(run.out.find("\"Monitor\""), std::string::npos);
    EXPECT_EQ(run.out.find("id 0x00000000"), std::string::npos) << "an id was not tracked";
}

TEST_F(KxctlTest, TreeJsonNamesEveryPathOnce) {
    KxctlRun run = Ok({"tree", "--json"});
    for (const std::string& path : ExpectedPaths()) {
        // The closing quote is part of the search, so "device0" does not also match
        // "device0.mixer".
        std::string member = "\"path\":\"" + path + "\"";
        size_t at = run.out.find(member);
        EXPECT_NE(at, std::string::npos) << path;
        // If the path is absent, at + 1 wraps to 0 and the search again finds nothing, so only the
        // check above fails.
        EXPECT_EQ(run.out.find(member, at + 1), std::string::npos) << path;
    }
    EXPECT_NE(run.out.find("\"canUnloadNow\":\"S_OK\""), std::string::npos);
}

TEST_F(KxctlTest, TreeThroughTheLegacyDevicePath) {
    KxctlRun run = Ok({"--legacy-device", "tree"});
    // The last path of ExpectedPaths, so the walk got as far as the second device's last channel.
    EXPECT_NE(run.out.find("device1.channelmgr.channel1"), std::string::npos);
}

TEST_F(KxctlTest, WatchCountReceivesExactlyWhatTheDriverQueued) {
    KxctlRun run = Ok({"watch", "--count", "1000", "--json"});
    EXPECT_EQ(1000, JsonInteger(run.out, "requested"));
    EXPECT_EQ(1000, JsonInteger(run.out, "received"));
    EXPECT_EQ(1000, JsonInteger(run.out, "queued"));
    EXPECT_EQ(0, JsonInteger(run.out, "dropped"));
    EXPECT_EQ(0, JsonInteger(run.out, "registrations")) << "a sink was left registered";
    EXPECT_NE(run.out.find("\"accounting\":\"process\",\"counters\":{"), std::string::npos);
    // 1000 over 12 sources: the first four get one more.
    size_t first = run.out.find("{\"path\":\"device0.mixer.line0\",\"objectId\":");
    size_t last = run.out.find("{\"path\":\"device1.corvel\",\"objectId\":");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_GT(JsonInteger(run.out, "objectId", first), 0);
    EXPECT_EQ(84, JsonInteger(run.out, "received", first));
    EXPECT_EQ(83, JsonInteger(run.out, "received", last));
}

TEST_F(KxctlTest, WatchTextPrintsEachEvent) {
    KxctlRun run = Ok({"watch", "--count", "12"});
    // One tick reached each of the 12 sinks: activity events (0xAC) with sequence 1.
    EXPECT_EQ(12u, Occurrences(run.out, " 0x000000AC 0x00000001  context ")) << run.out;
    for (int context = 0; context < 12; ++context) {
        EXPECT_EQ(1u, Occurrences(run.out, "  context " + std::to_string(context) + "\n"));
    }
    EXPECT_NE(run.out.find("total received 12, queued by the driver 12, dropped 0"),
              std::string::npos);
}

TEST_F(KxctlTest, WatchJsonEventsStreamsOneLinePerEventThenTheSummary) {
    KxctlRun run = Ok({"watch", "--count", "30", "--json", "--events"});
    ASSERT_EQ(31u, Occurrences(run.out, "\n")) << run.out;
    // 30 over 12 sources: two rounds, then one more tick to each of the first six.
    EXPECT_EQ(30u, Occurrences(run.out, "{\"seconds\":"));
    EXPECT_EQ(3u, Occurrences(run.out, "\"source\":\"device0.mixer.line0\",\"value0\":172,"));
    EXPECT_EQ(2u, Occurrences(run.out, "\"source\":\"device1.corvel\",\"value0\":172,"));
    EXPECT_EQ(2u, Occurrences(run.out, "\"context\":11}\n"));
    size_t summary = run.out.rfind("\n", run.out.size() - 2) + 1;
    const std::string start = "{\"command\":\"watch\",";
    EXPECT_EQ(0, run.out.compare(summary, start.size(), start)) << run.out.substr(summary);
    EXPECT_EQ(30, JsonInteger(run.out, "received", summary));
}

TEST_F(KxctlTest, WatchJsonWithoutEventsIsTheSummaryAlone) {
    KxctlRun run = Ok({"watch", "--count", "240", "--json"});
    EXPECT_EQ(1u, Occurrences(run.out, "\n"));
    EXPECT_EQ(run.out.find("value0"), std::string::npos);
    EXPECT_EQ(240, JsonInteger(run.out, "received"));
}

TEST_F(KxctlTest, SetReadsTheValueBackAndGetSeesTheDefaultInANewRun) {
    KxctlRun set = Ok({"set", "device0.mixer.line2", "0x1234", "--control", "3", "--json"});
    EXPECT_EQ(0x1234, JsonInteger(set.out, "value"));
    EXPECT_EQ(3, JsonInteger(set.out, "control"));
    KxctlRun list = Ok({"set", "device1.mixer.line0", "7,8,9"});
    EXPECT_NE(list.out.find("control 0: 0x00000007 (record 0x7,0x8,0x9,9*0x0)"), std::string::npos)
        << list.out;
    KxctlRun get = Ok({"get", "device0.mixer.line2", "--control", "3", "--json"});
    EXPECT_EQ(0x8000, JsonInteger(get.out, "value"));
}

TEST_F(KxctlTest, CallOutOfOrderUnitSlot) {
    // Slot47 is the driver's "B[i] += u8, answer it", not the method its position would give.
    KxctlRun run = Ok({"call", "device0.unitmgr.unit1", "Slot47", "5", "7", "--json"});
    EXPECT_NE(run.out.find("\"hr\":\"S_OK\""), std::string::npos);
    // Byte 5 is 0 in a new run, so adding 7 answers 7.
    EXPECT_NE(run.out.find("\"outputs\":{\"p2\":7}"), std::string::npos) << run.out;
}

TEST_F(KxctlTest, CallPrintsOutputsAndYields) {
    // A slot may be given by its number alone; the output still names it Slot9.
    KxctlRun param = Ok({"call", "device0.unitmgr.unit0", "9", "2", "1", "2", "3"});
    EXPECT_NE(param.out.find("IDrvUnit Slot9 on device0.unitmgr.unit0: S_OK (0x00000000)"),
              std::string::npos);
    EXPECT_NE(param.out.find("p2 = 0x00000000\n  p3 = 0x00000000\n  p4 = 0x00000000"),
              std::string::npos)
        << param.out;
    KxctlRun byName = Ok({"call", "device0.unitmgr", "3", "Digital"});
    EXPECT_NE(byName.out.find("p2 = 0x00000001"), std::string::npos) << byName.out;
    KxctlRun yield = Ok({"call", "device1.unitmgr", "Slot5", "2", "0"});
    size_t unit = yield.out.find("p3 = IDrvUnit object 0x");
    ASSERT_NE(unit, std::string::npos) << yield.out;
    // The searched text is 23 characters long, so unit + 23 is the first digit after 0x. The first
    // character that is no hex digit must be at unit + 31, which means exactly eight upper-case
    // digits.
    EXPECT_EQ(yield.out.find_first_not_of("0123456789ABCDEF", unit + 23), unit + 31);
    KxctlRun query = Ok({"call", "device0", "QueryInterface", "IDrvBMixer"});
    EXPECT_NE(query.out.find("object = IDrvBMixer object"), std::string::npos);
    KxctlRun bytes = Ok({"call", "device0.remote", "4", "00aabbcc"});
    EXPECT_NE(bytes.out.find("bytes = 00000000"), std::string::npos) << bytes.out;
    KxctlRun sink = Ok({"call", "device0.corvel", "RegisterSink", "1", "2"});
    EXPECT_NE(sink.out.find("cookie = 0x"), std::string::npos);
    // kxctl takes back the registration itself before it ends, so the call leaves no sink behind.
    EXPECT_NE(sink.out.find("sink unregistered again: S_OK"), std::string::npos);
}

TEST_F(KxctlTest, CallWithoutSlotListsTheInterface) {
    KxctlRun run = Ok({"call", "device0.unitmgr.unit2"});
    EXPECT_NE(run.out.find("  51  Slot51           in p1:hex16, in p2, in p3, in/out p4:hex\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("   0  QueryInterface   in riid:iid, out object\n"), std::string::npos);
    KxctlRun line = Ok({"call", "device0.mixer.line0"});
    EXPECT_NE(line.out.find("   4  Slot4            in a, in/out record[12]\n"), std::string::npos)
        << line.out;
    EXPECT_NE(line.out.find("   7  RegisterSink     in value, in context, out cookie\n"),
              std::string::npos);
    EXPECT_NE(line.out.find("   9  Slot9\n"), std::string::npos);
}

// A failed call's result is printed once: the line on stderr; the JSON document still has it.
TEST_F(KxctlTest, CallOfAFailingMethodPrintsTheHrOnceAndExitsThree) {
    KxctlRun run = RunKxctl({"call", "device0.unitmgr.unit0", "3", "999", "1"});
    EXPECT_EQ(3, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("kxctl: IDrvUnit Slot3 on device0.unitmgr.unit0 returned E_INVALIDARG (0x80070057)\n",
              run.err);
    KxctlRun missing = RunKxctl({"call", "device0.unitmgr", "3", "Nothing"});
    EXPECT_EQ(3, missing.exitCode);
    EXPECT_EQ("", missing.out);
    EXPECT_EQ(
        "kxctl: IDrvUnitMgr Slot3 on device0.unitmgr returned "
        "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002)\n",
        missing.err);
    KxctlRun json = RunKxctl({"call", "device0.unitmgr", "3", "Nothing", "--json"});
    EXPECT_EQ(3, json.exitCode);
    EXPECT_NE(json.out.find("\"hrValue\":\"0x80070002\""), std::string::npos) << json.out;
    EXPECT_EQ(1u, Occurrences(json.err, "\n"));
}

TEST_F(KxctlTest, RegisterRegistryUnregisterRoundTrip) {
    std::string file = dir_ + "/round-trip";
    KxctlRun before = Ok({"registry", "--registry", file, "--json"});
    EXPECT_NE(before.out.find("\"registered\":false"), std::string::npos);
    Ok({"register", "--registry", file});

    KxctlRun text = Ok({"registry", "--registry", file});
    EXPECT_NE(text.out.find("the server is registered"), std::string::npos);
    EXPECT_NE(text.out.find("[HKEY_CLASSES_ROOT\\CLSID\\{1446EF61-7128-11D3-82D2-0050DA0D96CA}"
                            "\\InprocServer32]\n  @ = \""),
              std::string::npos);
    EXPECT_NE(text.out.find("libkestrix.so\"\n  \"ThreadingModel\" = \"Apartment\"\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("[HKEY_CLASSES_ROOT\\Kestrix\\CurVer]\n  @ = \"Kestrix.1\"\n"),
              std::string::npos);
    KxctlRun json = Ok({"registry", "--registry", file, "--json"});
    EXPECT_EQ(10u, Occurrences(json.out, "{\"key\":")) << json.out;
    EXPECT_NE(json.out.find("\"value\":\"\",\"data\":\"\\\"Orbix 4Z  \\\"\",\"bytes\":11"),
              std::string::npos);

    Ok({"unregister", "--registry", file});
    KxctlRun after = Ok({"registry", "--registry", file, "--json"});
    EXPECT_NE(after.out.find("\"registered\":false"), std::string::npos);
    EXPECT_NE(after.out.find("\"entries\":[]"), std::string::npos);
}

// A corrupt registry file is named as such by every command that uses the registry, and
// nothing is written to it.
TEST_F(KxctlTest, ACorruptRegistryFileIsAnErrorOfItsOwn) {
    const std::string file = dir_ + "/corrupt";
    const std::string text = "[HKEY_CLASSES_ROOT\\Kestrix]\n@ = sz \"unterminated\n";
    std::ofstream(file) << text;
    for (const char* command : {"registry", "register", "unregister"}) {
        KxctlRun run = RunKxctl({command, "--registry", file});
        EXPECT_FALSE(run.timedOut) << command;
        EXPECT_EQ(1, run.exitCode) << command;
        EXPECT_EQ("", run.out) << command;
        EXPECT_EQ(run.err,
                  "kxctl: the registry file " + file +
                      " is corrupt (not in the registry file format); repair or remove it\n")
            << command;
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

struct BadInput {
    std::vector<std::string> args;
    // A part of the expected message, not the whole line.
    const char* stderrHas;
};

TEST_F(KxctlTest, BadInputGivesOneLineAndNonzeroExitWithoutHanging) {
    const std::string line = "device0.mixer.line0";
    const std::string unit = "device0.unitmgr.unit0";
    const BadInput cases[] = {
        {{"frob"}, "kxctl: unknown command 'frob' (try kxctl --help)"},
        {{}, "no command given"},
        {{"tree", "extra"}, "kxctl: tree: wrong number of arguments (usage: kxctl tree)\n"},
        {{"tree", "--bogus"}, "unknown option '--bogus'"},
        {{"--json"}, "no command given"},
        {{"get"}, "get: wrong number of arguments (usage: kxctl get PATH [--control K])\n"},
        {{"get", "nowhere"}, "unknown path 'nowhere'"},
        {{"get", "device0.mixer"}, "is an IDrvBMixer, not a mixer line"},
        {{"get", line, "--control"}, "option --control needs a value"},
        {{"get", line, "--control", "-1"}, "'-1' is not a number"},
        {{"get", line, "--control", "8"}, "kxctl: --control: 8 is out of range (0 to 7)\n"},
        {{"set", line, "1", "--control", "8"}, "kxctl: --control: 8 is out of range (0 to 7)\n"},
        {{"set", line, "abc"}, "'abc' is not a number"},
        {{"set", line, "0x1ffffffff"}, "out of range"},
        {{"set", line, "13*1"}, "give 1 to 12 words"},
        {{"set", line}, "wrong number of arguments"},
        {{"call"}, "wrong number of arguments"},
        {{"call", unit, "99"}, "IDrvUnit has no method '99'"},
        {{"call", unit, "Slot3", "1"}, "Slot3 takes 2 arguments (p1 p2), got 1"},
        {{"call", unit, "AddRef"}, "not callable"},
        {{"call", unit, "13", "1", "256"}, "out of range (0 to 255)"},
        {{"call", unit, "11", "1,x"}, "'x' is not a number"},
        {{"call", unit, "11", "99999999*1"}, "out of range"},
        {{"call", unit, "51", "00112233445566778899aabbccddeeff00", "0", "0", "00"},
         "at most 16 bytes"},
        {{"call", unit, "51", "0g", "0", "0", "00"}, "is not hex bytes"},
        {{"call", "device0", "3", "IDrvNothing"}, "neither an interface name nor an IID"},
        {{"call", "device0.channelmgr.channel0", "3", "1,2"}, "give u32,u32,u8"},
        {{"call", "device0.mixer", "5", "device9", "null"}, "unknown path 'device9'"},
        {{"watch", "--count", "x"}, "'x' is not a number"},
        {{"watch", "--count", "5", "--seconds", "1"}, "not both"},
        {{"watch", "--seconds", "1", "--rate", "2000000"}, "out of range"},
        {{"--module", "/nonexistent/libkestrix.so", "tree"}, "cannot load the module"},
        {{"registry", "--registry", ""}, "bad registry file"},
        {{"registry", "--registry"}, "option --registry needs a value"},
        {{"watch", "--events", "--quiet", "--json"}, "not both"},
        {{"watch", "--events"}, "--events is for --json"},
        {{"--json=1", "tree"}, "kxctl: "},
    };
    for (const BadInput& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " '" + a + "'";
        KxctlRun run = RunKxctl(c.args, 30);
        EXPECT_FALSE(run.timedOut) << shown;
        EXPECT_NE(0, run.exitCode) << shown;
        EXPECT_NE(-1, run.exitCode) << shown << ": did not exit by itself";
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << shown << ": " << run.err;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << shown << ": " << run.err;
        EXPECT_EQ(0, run.err.compare(0, 7, "kxctl: ")) << shown;
    }
}

TEST_F(KxctlTest, HelpOnEveryCommand) {
    KxctlRun main = Ok({"--help"});
    for (const char* command :
         {"tree", "watch", "get", "set", "call", "register", "unregister", "registry"}) {
        EXPECT_NE(main.out.find(std::string("  ") + command + " "), std::string::npos) << command;
        KxctlRun help = Ok({command, "--help"});
        EXPECT_EQ(0,
                  help.out.compare(0, 13 + strlen(command), std::string("usage: kxctl ") + command))
            << command;
    }
    EXPECT_NE(Ok({"get", "--help"}).out.find("lives for one kxctl run"), std::string::npos);
}

}  // namespace
