// Processors run for real: a processor jar and its helper library are
// compiled at test time and run with the machine's Java.
#include "minecraft/forge/run_forge_processors.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "folder_use/game_folder_use.h"
#include "minecraft/forge/forge_setup.h"
#include "minecraft/forge/processor_variables.h"
#include "platform/child_process.h"
#include "platform/digest.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/temporary_name.h"
#include "platform/whole_file.h"
#include "support/block_on.h"
#include "support/file_tree.h"
#include "support/forked_jobs.h"
#include "support/golden.h"
#include "support/held_lock.h"
#include "support/java_tools.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace launcher::minecraft::forge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests that really start this Java skip themselves when the processor jars couldn't be built.
// AProcessorThatCannotStartSaysWhy passes it too, but fails before it would be started.
const fs::path kJava = "/usr/bin/java";

// The processor jar and its helper library, built once for all tests.
const test::ProcessorJars* jars() { return test::processor_jars(); }

// A game folder with the two jars in its libraries and an installer that
// carries the data file the processor patches.
struct Rig {
  // Declared first because the paths below are built from it, and so destroyed last, after the
  // other members.
  test::TempDir dir;
  fs::path root = dir / "game";
  fs::path client_jar = root / "versions/1.20.1/1.20.1.jar";
  // The constructor creates neither this jar nor the patched one, so their presence afterwards is
  // the work of the run or of the test itself.
  fs::path loader_jar = root / "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.jar";
  fs::path patched = root / "libraries/out/patched.jar";
  // Lies outside the game folder and the work folder, so it outlives the run that wrote it.
  fs::path where = dir / "where.txt";
  ForgeInstall plan{.installer = dir / "installer.jar", .game_version = "1.20.1"};
  // Filled from the thread that reports progress. A test that reads it during a run has to lock
  // around both sides; the others read it after the run has ended.
  std::vector<std::string> events;
  std::atomic<bool> cancel{false};

  // The two library paths must match the coordinates that processor() uses: com.example:proc:1.0
  // is looked up as com/example/proc/1.0/proc-1.0.jar.
  explicit Rig(const test::ProcessorJars& jars) {
    test::write_file(root / "libraries/com/example/proc/1.0/proc-1.0.jar", jars.processor);
    test::write_file(root / "libraries/com/example/helper/1.0/helper-1.0.jar", jars.helper);
    test::write_file(client_jar, "the game");
    test::write_file(plan.installer, test::build_zip({{"data/client.lzma", "patches"}}));
    // The single quotes make the digest a literal value. It is the digest of "helped:patches", the
    // installer entry's text "patches" with the prefix that the processor's output carries.
    plan.data = {{"BINPATCH", "/data/client.lzma"},
                 {"PATCHED_SHA", "'" + platform::sha1_hex("helped:patches") + "'"}};
  }

  // With no outputs given, the processor can't be recognized as done, so it runs whenever the
  // plan's processors run.
  Processor processor(std::vector<std::string> args, std::map<std::string, std::string> outputs = {}) const {
    return {.jar = "com.example:proc:1.0", .classpath = {"com.example:helper:1.0"}, .args = std::move(args),
            .outputs = std::move(outputs)};
  }
  // The output's path and digest are both written with variables, so its check depends on the same
  // expansion as the arguments. Once patched.jar holds "helped:patches", the digest matches and a
  // later launch has no need to run it.
  Processor patcher() const {
    return processor({"--copy", "{BINPATCH}", "{ROOT}/libraries/out/patched.jar"},
                     {{"{ROOT}/libraries/out/patched.jar", "{PATCHED_SHA}"}});
  }

  // Calls the processors directly and blocks until they end. It skips what run_forge_setup adds
  // around them, such as waiting for the setup's lock and copying the loader jar.
  Result<void> run() {
    ProcessorProgress progress = [this](const std::string& detail) { events.push_back(detail); };
    return run_forge_processors(progress, cancel, root, kJava, client_jar, plan, "Forge");
  }
};

// Work folders left in the temporary folder: each test has one of its own
// (test::TempTmpdir), as other test processes make theirs meanwhile.
std::vector<fs::path> leftover_work_folders() {
  // The error code makes a temporary folder that can't be opened give an empty list instead of an
  // exception.
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    // Both loader names are looked for, so a folder made under the wrong one would be found as
    // well.
    const std::string name = entry.path().filename().string();
    if (platform::is_temporary_name_of(name, "hearthlode-forge") ||
        platform::is_temporary_name_of(name, "hearthlode-neoforge"))
      out.push_back(entry.path());
  }
  return out;
}

TEST(ForgeProcessors, TheFirstLaunchRunsThemOnceInAPrivateFolderAndTheSecondNone) {
  test::TempTmpdir tmpdir;
  const test::ProcessorJars* built = jars();
  if (!built) GTEST_SKIP() << "no JDK";
  Rig setup(*built);
  // The second processor declares no outputs, which makes it the telltale for the second launch:
  // it may be skipped only because the first one's output is in place.
  setup.plan.processors = {setup.patcher(), setup.processor({"--where", setup.where.string()})};
  runtime::Runtime rt{2};
  // Builds a new ForgeSetup for each launch, with its own cancel flag, while the event list is
  // shared by both launches.
  const auto forge_setup = [&] {
    return ForgeSetup{.game_folder = setup.root, .java = kJava, .vanilla_jar = setup.client_jar,
                      .loader_jar = setup.loader_jar, .neoforge = false,
                      .progress = [&](const std::string& detail) { setup.events.push_back(detail); },
                      .cancel = std::make_shared<std::atomic<bool>>(false)};
  };

  auto first = test::block_on(rt, run_forge_setup(setup.plan, forge_setup()));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(setup.events, (std::vector<std::string>{"Setting up Forge, once", "Setting up Forge: step 1 of 2",
                                                    "Setting up Forge: step 2 of 2"}));
  EXPECT_EQ(test::read_file(setup.patched), "helped:patches");
  // The loader jar was missing, so the setup copied the client jar's content to it.
  EXPECT_EQ(test::read_file(setup.loader_jar), "the game");

  // The processor saw its work folder: named for the loader, private to
  // the user, and gone once the run ended.
  const std::string where = test::read_file(setup.where);
  // The processor writes its working folder on the first line and that folder's permissions on the
  // next, so the text before the first newline is the path.
  const fs::path work = where.substr(0, where.find('\n'));
  EXPECT_TRUE(platform::is_temporary_name_of(work.filename().string(), "hearthlode-forge")) << work;
  EXPECT_NE(where.find("\nrwx------\n"), std::string::npos) << where;
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(leftover_work_folders(), std::vector<fs::path>{});

  // Both traces of the first launch are cleared, so whatever appears after this comes from the
  // second one.
  setup.events.clear();
  fs::remove(setup.where);
  auto second = test::block_on(rt, run_forge_setup(setup.plan, forge_setup()));
  ASSERT_TRUE(second) << second.error();
  // Not even the opening "once" message may appear: the patched jar has its declared digest and
  // the loader jar has the game jar's length, so there is nothing to announce.
  EXPECT_EQ(setup.events, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(setup.where));  // not even the processor without outputs ran
}

TEST(ForgeProcessors, AFailingProcessorReportsItsLastEightLines) {
  test::TempTmpdir tmpdir;
  const test::ProcessorJars* built = jars();
  if (!built) GTEST_SKIP() << "no JDK";
  struct Case {
    const char* name;
    std::string flag;
    std::string message;
  };
  // Step 1 is the patcher, which succeeds, so the number in the message shows that steps are
  // counted from one and that the failing one is named. Of ten numbered lines the last eight are
  // kept, 3 to 10.
  const Case cases[] = {
      {"standard output when the error output is empty", "--fail-out",
       "Forge's setup step 2 of 2 (FakeProcessor) failed:\nout 3\nout 4\nout 5\nout 6\nout 7\nout 8\nout 9\nout 10"},
      {"the error output otherwise", "--fail-err",
       "Forge's setup step 2 of 2 (FakeProcessor) failed:\nerr 3\nerr 4\nerr 5\nerr 6\nerr 7\nerr 8\nerr 9\nerr 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Rig per case means that no patched jar from the case before is lying in the game
    // folder.
    Rig setup(*built);
    setup.plan.processors = {setup.patcher(), setup.processor({c.flag})};
    EXPECT_EQ(setup.run(), fail(c.message));
    EXPECT_EQ(leftover_work_folders(), std::vector<fs::path>{});
  }
}

TEST(ForgeProcessors, CancellingKillsTheRunningProcessor) {
  test::TempTmpdir tmpdir;
  const test::ProcessorJars* built = jars();
  if (!built) GTEST_SKIP() << "no JDK";
  Rig setup(*built);
  const fs::path pid_file = setup.dir / "pid";
  setup.plan.processors = {setup.processor({"--hang", pid_file.string()}), setup.patcher()};
  // Written by the runner thread and read only after join(), which orders the two without a lock.
  std::optional<Result<void>> result;
  std::thread runner([&] { result = setup.run(); });
  // Waits for content, not just for the file, since the file exists for a moment before the
  // process id is in it. The outcome is asserted only after join(): an early return would destroy
  // a joinable thread and end the whole test program.
  const bool started =
      test::eventually([&] { return !platform::read_file_bytes(pid_file).value_or("").empty(); }, 60s);
  // Set even if the processor never started, so that the join below doesn't wait on a run that
  // nobody stops.
  setup.cancel = true;
  const auto cancelled_at = std::chrono::steady_clock::now();
  runner.join();
  ASSERT_TRUE(started);
  // The hanging processor doesn't end by itself, so a quick return means the flag is noticed
  // during a step, not just between steps.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 5s);
  EXPECT_EQ(result, Result<void>(fail("cancelled")));
  const pid_t pid = std::stoi(test::read_file(pid_file));
  // Signal 0 only asks whether the process exists. A killed child that nobody has waited for still
  // counts as existing, so ESRCH also shows that it was reaped.
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the processor still runs";
  EXPECT_FALSE(fs::exists(setup.patched));  // later processors did not run
  EXPECT_EQ(leftover_work_folders(), std::vector<fs::path>{});
}

TEST(ForgeProcessors, AProcessorThatCannotStartSaysWhy) {
  test::TempTmpdir tmpdir;
  test::TempDir dir;
  const fs::path root = dir / "game";
  const fs::path libs = root / "libraries/com/example";
  test::write_file(libs / "nomanifest/1/nomanifest-1.jar", test::build_zip({{"a.class", "x"}}));
  // Main-Class-Path begins like the wanted header but is a different one, so a search for the bare
  // prefix would wrongly find a main class here.
  test::write_file(libs / "nomain/1/nomain-1.jar",
                   test::build_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class-Path: x\r\n"}}));
  // The spaces around the class name belong to the test: this jar has to count as valid, so that
  // the cases using it reach their own, later failure.
  test::write_file(libs / "good/1/good-1.jar",
                   test::build_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class:  Good \r\n"}}));
  test::write_file(libs / "notzip/1/notzip-1.jar", "plain");
  ForgeInstall plan{.installer = dir / "installer.jar", .game_version = "1.20.1"};
  test::write_file(plan.installer, test::build_zip({{"x", "y"}}));
  const std::string lib = (root / "libraries/com/example").string();
  struct Case {
    const char* name;
    Processor processor;
    fs::path java = kJava;
    std::string message;  // the whole message, or its start when it ends in "…"
  };
  // In the bad class-path case the first coordinate, x:y:1, is well formed but has no jar on disk.
  // The message is still about "helper", the coordinate that can't be read.
  const Case cases[] = {
      {"a jar that is not there", {.jar = "com.example:gone:1"}, kJava, "Missing " + lib + "/gone/1/gone-1.jar: …"},
      {"a jar that is no archive", {.jar = "com.example:notzip:1"}, kJava,
       lib + "/notzip/1/notzip-1.jar: it isn't a readable ZIP archive"},
      {"no manifest", {.jar = "com.example:nomanifest:1"}, kJava, lib + "/nomanifest/1/nomanifest-1.jar has no manifest"},
      {"no Main-Class line", {.jar = "com.example:nomain:1"}, kJava, lib + "/nomain/1/nomain-1.jar has no Main-Class"},
      {"a bad jar coordinate", {.jar = "proc"}, kJava, "Bad library proc"},
      {"a bad class-path coordinate", {.jar = "com.example:good:1", .classpath = {"x:y:1", "helper"}}, kJava,
       "Bad library helper"},
      {"an argument naming an unknown variable", {.jar = "com.example:good:1", .args = {"{NOPE}"}}, kJava,
       "The installer's setup needs NOPE, which it doesn't say"},
      {"no Java", {.jar = "com.example:good:1"}, dir / "no-java", "Couldn't run NeoForge's setup: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plan.processors = {c.processor};
    std::atomic<bool> cancel{false};
    std::vector<std::string> events;
    // Only one case passes the other loader name, which shows that the message takes it from the
    // argument. Wrapping the literal in std::string compares the text instead of two pointers.
    auto run = run_forge_processors([&](const std::string& d) { events.push_back(d); }, cancel, root, c.java,
                                    root / "client.jar", plan, c.name == std::string("no Java") ? "NeoForge" : "Forge");
    ASSERT_FALSE(run);
    // The ellipsis takes three bytes in UTF-8, so cutting three leaves the expected start. The
    // rest of such a message is left unchecked.
    if (c.message.ends_with("…"))
      EXPECT_TRUE(run.error().starts_with(c.message.substr(0, c.message.size() - 3))) << run.error();
    else
      EXPECT_EQ(run.error(), c.message);
    // The step is announced before its jar or arguments are looked at, so even a bad coordinate
    // comes after one progress message.
    EXPECT_EQ(events.size(), 1u);
  }

  // Java's class path has no quoting: a game folder whose path holds the
  // separator cannot be put on it.
  const fs::path odd_root = dir / "ga:me";
  // A recursive copy creates the target folder itself but not the folders above it, so those have
  // to exist first.
  fs::create_directories(odd_root / "libraries/com/example");
  fs::copy(root / "libraries/com/example/good", odd_root / "libraries/com/example/good", fs::copy_options::recursive);
  plan.processors = {{.jar = "com.example:good:1"}};
  std::atomic<bool> cancel{false};
  EXPECT_EQ(run_forge_processors([](const std::string&) {}, cancel, odd_root, kJava, odd_root / "client.jar", plan,
                                 "Forge"),
            fail((odd_root / "libraries/com/example/good/1/good-1.jar").string() +
                 " can't be on a Java class path: it holds \":\""));
  // Covers the failures above together: wherever a run gave up, its work folder had to go.
  EXPECT_EQ(leftover_work_folders(), std::vector<fs::path>{});
}

TEST(ForgeProcessors, APlanWithoutProcessorsMakesAndRemovesItsFolderOnly) {
  test::TempTmpdir tmpdir;
  test::TempDir dir;
  ForgeInstall plan{.installer = dir / "installer.jar", .game_version = "1.20.1"};
  test::write_file(plan.installer, test::build_zip({{"x", "y"}}));
  std::atomic<bool> cancel{false};
  std::vector<std::string> events;
  // The Java path leads nowhere, and the run succeeds all the same: Java is first needed when a
  // processor is started. With no steps there is no progress message either.
  auto run = run_forge_processors([&](const std::string& d) { events.push_back(d); }, cancel, dir / "game",
                                  dir / "no-java", dir / "client.jar", plan, "Forge");
  EXPECT_TRUE(run) << run.error();
  EXPECT_EQ(events, std::vector<std::string>{});
  EXPECT_EQ(leftover_work_folders(), std::vector<fs::path>{});
}

// What a processor leaves in its work folder goes with it: a folder it made
// read-only, and a link to a folder outside, which goes as a link while
// what it leads to stays. The "Java" here is a script that plants them.
TEST(ForgeProcessors, TheWorkFolderGoesWithWhatTheProcessorsLeftButNothingThroughALink) {
  test::TempTmpdir tmpdir;
  test::TempDir dir;
  const fs::path root = dir / "game";
  test::write_file(root / "libraries/com/example/good/1/good-1.jar",
                   test::build_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: Good\r\n"}}));
  test::write_file(dir / "outside/precious", "the player's");
  const fs::path java = dir / "java";
  // The relative paths land in the work folder because a processor is started with that as its
  // working folder. Mode 500 takes away the right to write, without which an ordinary user can't
  // delete what a folder holds, so removal has to restore permissions first.
  test::write_file(java, "#!/bin/sh\nmkdir -p locked/inner && echo x > locked/inner/file && chmod 500 locked/inner locked"
                         " && ln -s '" + (dir / "outside").string() + "' link\n");
  // The script is started like a program and therefore needs its execute bit.
  fs::permissions(java, fs::perms::owner_all);
  ForgeInstall plan{.installer = dir / "installer.jar", .game_version = "1.20.1"};
  test::write_file(plan.installer, test::build_zip({{"x", "y"}}));
  plan.processors = {{.jar = "com.example:good:1"}};
  std::atomic<bool> cancel{false};
  auto run = run_forge_processors([](const std::string&) {}, cancel, root, java, root / "client.jar", plan, "Forge");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(leftover_work_folders(), std::vector<fs::path>{});
  // A removal that followed the link would have emptied the outside folder, so the file's content
  // is the proof that only the link went.
  EXPECT_EQ(test::read_file(dir / "outside/precious"), "the player's");
}

// A launcher killed while the processors ran left their work folder: the
// next run takes it, with what the processors made in it, and leaves the
// one another running launcher holds and another program's of a like name.
TEST(ForgeProcessors, TheNextRunSweepsTheWorkFolderAKilledLauncherLeft) {
  test::TempTmpdir tmpdir;
  test::TempDir dir;
  // All three folders get this same age, so age can't be what tells them apart: the sweep has to
  // go by the name and by whether a launcher still holds the folder.
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const fs::path killed = tmpdir / ".hearthlode-forge.tmp-0123456789ab";
  // Shares its beginning with the folder above up to "forge" and differs only before ".tmp-", so
  // matching by a bare prefix would delete it.
  const fs::path other_program = tmpdir / ".hearthlode-forgery.tmp-0123456789ab";
  for (const auto& folder : {killed, other_program}) {
    test::write_file(folder / "locked/inner/file", "x");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  // This object stands for the other running launcher and must stay in scope until the checks are
  // done, as it is what holds the folder.
  auto running = platform::make_private_temp_folder("hearthlode-forge");
  ASSERT_TRUE(running) << running.error();
  test::write_file(running->path() / "output", "in use");
  // Comes after the writes, because creating an entry in a folder sets that folder's time to now.
  for (const auto& folder : {killed, other_program, running->path()}) fs::last_write_time(folder, hour_ago);

  ForgeInstall plan{.installer = dir / "installer.jar", .game_version = "1.20.1"};
  test::write_file(plan.installer, test::build_zip({{"x", "y"}}));
  std::atomic<bool> cancel{false};
  // The plan has no processors, so the sweep can't depend on there being a step to run.
  auto run = run_forge_processors([](const std::string&) {}, cancel, dir / "game", dir / "no-java",
                                  dir / "client.jar", plan, "Forge");
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_EQ(test::read_file(running->path() / "output"), "in use");
  EXPECT_EQ(test::read_file(other_program / "locked/inner/file"), "x");
  // Gives back the write permission so that the temporary folder can be cleared when the test
  // ends.
  fs::permissions(other_program / "locked", fs::perms::owner_all);
}

TEST(ForgeProcessors, TheOutputTailIsTheLastLinesOfTheRightStream) {
  // The first argument is standard output and the second the error output, which wins if it isn't
  // empty. Carriage returns and the final newline are dropped, while an empty line in the middle
  // stays. Nine lines lose the first and keep 2 to 9, and a byte that isn't UTF-8 becomes the
  // replacement character, EF BF BD.
  EXPECT_EQ(processor_output_tail("a\r\nb\n", ""), "a\nb");
  EXPECT_EQ(processor_output_tail("a", "e1\n\ne2\n"), "e1\n\ne2");
  EXPECT_EQ(processor_output_tail("1\n2\n3\n4\n5\n6\n7\n8\n9\n", ""), "2\n3\n4\n5\n6\n7\n8\n9");
  EXPECT_EQ(processor_output_tail("", "bad \xff byte"), "bad \xEF\xBF\xBD byte");
}

TEST(ForgeSetup, TheLoaderJarIsACopyOfTheGameJarWhenItsLengthDiffers) {
  test::TempDir dir;
  const fs::path vanilla = dir / "v/1.20.1.jar", loader = dir / "l/forge.jar";
  struct Case {
    const char* name;
    // An empty optional means that the file doesn't exist, here as well as in the expected state
    // afterwards.
    std::optional<std::string> vanilla, loader;
    Result<void> result;
    std::optional<std::string> after;  // the loader jar afterwards
  };
  // Only lengths are compared. "older game" has 10 bytes against the 4 of "game" and is replaced;
  // "mine" has 4 as well and stays, although its content differs. With both files absent the call
  // succeeds and creates nothing.
  const Case cases[] = {
      {"missing", "game", std::nullopt, {}, "game"},
      {"another length", "game", "older game", {}, "game"},
      {"the same length is kept", "game", "mine", {}, "mine"},
      {"neither", std::nullopt, std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both folders go before each case, since a loader jar kept from the last one would change
    // what the next one tests.
    fs::remove_all(dir / "v");
    fs::remove_all(dir / "l");
    if (c.vanilla) test::write_file(vanilla, *c.vanilla);
    if (c.loader) test::write_file(loader, *c.loader);
    EXPECT_EQ(ensure_loader_jar(vanilla, dir.path(), loader), c.result) << c.name;
    EXPECT_EQ(fs::exists(loader) ? std::optional(test::read_file(loader)) : std::nullopt, c.after) << c.name;
  }
  // A loader jar without a game jar is an error, unlike the case where both are missing.
  fs::remove_all(dir / "v");
  test::write_file(loader, "mine");
  auto only_loader = ensure_loader_jar(vanilla, dir.path(), loader);
  ASSERT_FALSE(only_loader);
  EXPECT_TRUE(only_loader.error().starts_with("Couldn't copy the game jar: ")) << only_loader.error();
}

TEST(ForgeSetup, TheLoaderJarIsNeverWrittenThroughALink) {
  struct Case {
    const char* name;
    // Sets up the link before the call, given the versions folder and a folder outside it.
    std::function<void(const fs::path& versions, const fs::path& outside)> plant;
    bool copied;  // else fails
  };
  // A link in a folder on the way makes the copy fail, as the jar would land outside. A link at
  // the jar's own place is replaced by a real file, so the copy succeeds and the link's target
  // isn't touched.
  const Case cases[] = {
      {"the loader's version folder links elsewhere",
       [](auto& v, auto& o) { fs::create_directory_symlink(o, v / "forge-x"); }, false},
      {"the loader jar links to a player's file",
       [](auto& v, auto& o) {
         fs::create_directories(v / "forge-x");
         fs::create_symlink(o / "mine.jar", v / "forge-x/forge-x.jar");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path versions = dir / "versions", outside = dir / "outside";
    test::write_file(versions / "1.20.1/1.20.1.jar", "the game");
    // Its 20 bytes differ from the 8 of "the game", so the length check alone wouldn't spare this
    // file: read through the link, it calls for a copy.
    test::write_file(outside / "mine.jar", "the player's own jar");
    c.plant(versions, outside);
    const auto before = test::tree_listing(outside);

    auto copied = ensure_loader_jar(versions / "1.20.1/1.20.1.jar", versions, versions / "forge-x/forge-x.jar");
    EXPECT_EQ(copied.has_value(), c.copied) << (copied ? "" : copied.error());
    // Checked for the failing case as well: a refused copy must not leave anything outside.
    EXPECT_EQ(test::tree_listing(outside), before);
    if (c.copied) {
      // The "file:" entry shows a regular file in the link's place, holding the game jar's
      // content.
      EXPECT_EQ(test::tree_listing(versions / "forge-x"),
                (std::map<std::string, std::string>{{"forge-x.jar", "file:the game"}}));
    }
  }
}

// Another launcher sharing the game folder sets the loader up now: its
// processors write their outputs in place, so this one waits for it, then
// finds the outputs made and runs nothing; a cancel ends the wait.
TEST(ForgeSetup, AnotherLaunchersSetupIsWaitedForThenItsOutputsAreUsed) {
  test::TempTmpdir tmpdir;
  const test::ProcessorJars* built = jars();
  if (!built) GTEST_SKIP() << "no JDK";
  Rig setup(*built);
  setup.plan.processors = {setup.patcher()};
  runtime::Runtime rt{2};
  // Progress arrives from another thread while the test polls the list, so writer and reader both
  // take this lock.
  std::mutex mutex;
  const auto forge_setup = [&](std::shared_ptr<std::atomic<bool>> cancel) {
    return ForgeSetup{.game_folder = setup.root, .java = kJava, .vanilla_jar = setup.client_jar,
                      .loader_jar = setup.loader_jar, .neoforge = false,
                      .progress = [&](const std::string& detail) {
                        std::lock_guard lock(mutex);
                        setup.events.push_back(detail);
                      },
                      .cancel = std::move(cancel)};
  };
  // Returns a copy made under the lock, so the caller can look at it while more messages arrive.
  const auto events = [&] {
    std::lock_guard lock(mutex);
    return setup.events;
  };
  // Has to be the very path that the setup locks; with another one nothing would wait and the
  // first check of the wait would fail.
  const fs::path lock_file = setup.root / "libraries/.hearthlode-loader-setup.lock";

  {
    test::HeldLock other(lock_file);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto waiting = std::async(std::launch::async, [&] { return test::block_on(rt, run_forge_setup(setup.plan, forge_setup(cancel))); });
    // The first message shows that the setup has started and found the lock taken, so the timed
    // check below measures the wait and not a slow start.
    ASSERT_TRUE(test::eventually([&] { return !events().empty(); }));
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "it went on while the other one set up";
    *cancel = true;
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const auto ended = waiting.get();
    ASSERT_FALSE(ended);
    // The kind of the error is checked, not its text, as the two tell a cancel from a failed setup
    // in different ways.
    EXPECT_EQ(ended.error().kind(), Error::Kind::cancel);
  }
  EXPECT_FALSE(fs::exists(setup.patched)) << "a processor ran while the other launcher's did";

  setup.events.clear();
  test::HeldLock other(lock_file);
  auto waiting = std::async(std::launch::async, [&] {
    return test::block_on(rt, run_forge_setup(setup.plan, forge_setup(std::make_shared<std::atomic<bool>>(false))));
  });
  ASSERT_TRUE(test::eventually([&] { return !events().empty(); }));
  // The order matters: the setup has already found its processors needed and is waiting, and the
  // output appears before the lock is released. It can only skip the step if it checks the outputs
  // again after it gets the lock.
  test::write_file(setup.patched, "helped:patches");  // what the other launcher's processor made
  other.release();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const auto done = waiting.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(events(), std::vector<std::string>{"Waiting for another launcher to set up Forge"})
      << "no processor ran again";
  // Skipping the processors doesn't skip the copy: the loader jar is still made by this launcher.
  EXPECT_EQ(test::read_file(setup.loader_jar), "the game");
}

// A launcher killed while a processor runs: the processor runs on (it is a
// process of its own), so it holds the setup's lock and the game folder's
// launch lock it was handed until it ends, and neither another setup nor a
// move of the game folder starts on its outputs meanwhile.
TEST(ForgeProcessors, AProcessorOfAKilledLauncherHoldsItsSetupsLocksUntilItEnds) {
  test::TempTmpdir tmpdir;
  const test::ProcessorJars* built = jars();
  if (!built) GTEST_SKIP() << "no JDK";
  Rig setup(*built);
  const fs::path hang = setup.dir / "hang.pid", launcher = setup.dir / "launcher.pid";
  // The processor hangs and never makes the declared output, so the plan stays undone for as long
  // as the test looks.
  setup.plan.processors = {setup.processor({"--hang", hang.string()}, {{"{ROOT}/libraries/out/hung.jar", "'00'"}})};
  const fs::path setup_lock = setup.root / "libraries/.hearthlode-loader-setup.lock";
  const auto launch = static_cast<unsigned>(folder_use::Activity::launch);
  const auto move = static_cast<unsigned>(folder_use::Activity::move);
  // Whether a move could take the game folder's claim now, as a move of
  // another launcher would try it.
  const auto folder_free = [&] {
    // An exclusive claim fails while a shared one is held, so one leftover launch claim is enough
    // to give false. The first test of the result is for an error, the second for a claim that was
    // refused.
    auto folder = platform::FolderLock::open(setup.root);
    if (!folder) return false;
    auto taken = folder->try_claim(platform::FolderLock::Sharing::exclusive, move);
    return taken && *taken;
  };

  // The launcher's part as its setup runs the processors, in a child that
  // takes the two locks and is killed while the processor runs. (A forked
  // child cannot use the runtime: run_forge_setup hands the same two.)
  auto killed = std::async(std::launch::async, [&] {
    return test::run_forked_at_once(1, [&](int) {
      // Written before the locks are taken, so the id is there by the time the processor reports
      // its own.
      test::write_file(launcher, std::to_string(::getpid()));
      auto setup_held = platform::FileLock::acquire(setup_lock);
      auto folder_held = platform::FolderLock::open(setup.root);
      if (!setup_held || !folder_held) return false;
      // The game folder's claim, as a launch holds it.
      auto claimed = folder_held->try_claim(platform::FolderLock::Sharing::shared, launch);
      if (!claimed || !*claimed) return false;
      // The list passed below holds only the bare handles from get(), so these copies have to live
      // until the call returns. Handing them to the processor is what keeps both locks held after
      // the launcher is gone.
      const auto setup_copy = setup_held->copy(), folder_copy = folder_held->copy();
      const auto ended = run_forge_processors([](const std::string&) {}, setup.cancel, setup.root, kJava,
                                              setup.client_jar, setup.plan, "Forge",
                                              {setup_copy.get(), folder_copy.get()});
      // Reached only if the run ends before the kill, so the reason is printed to explain the
      // failure that follows.
      std::fprintf(stderr, "the processors ended: %s\n", ended ? "done" : ended.error().c_str());
      return false;
    });
  });
  // An id in the file means that the processor itself is running, so it already has the handles
  // when its launcher is killed.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(hang) && !test::read_file(hang).empty(); }, 30s));
  const pid_t processor = std::stoi(test::read_file(hang));
  // SIGKILL lets no destructor or cleanup run in the launcher, so it can neither stop the
  // processor nor give the locks back itself.
  ASSERT_EQ(::kill(std::stoi(test::read_file(launcher)), SIGKILL), 0);
  EXPECT_EQ(killed.get(), 0);

  {
    // There are three outcomes: an error, an empty optional when somebody else holds the lock, and
    // the lock. The empty one is expected here, and the braces drop the result before the later
    // probes.
    auto taken = platform::FileLock::try_acquire(setup_lock);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_FALSE(taken->has_value()) << "the setup's lock free while the killed launcher's processor still runs";
  }
  EXPECT_FALSE(folder_free()) << "the game folder free while the killed launcher's processor still runs";
  ::kill(processor, SIGKILL);
  // Polls because the kill returns before the processor is gone, and its handles close only when
  // it ends. A lock that a probe does get is released again with the local variable.
  EXPECT_TRUE(test::eventually([&] {
    auto taken = platform::FileLock::try_acquire(setup_lock);
    return taken && taken->has_value();
  })) << "the setup's lock still held once the processor ended";
  EXPECT_TRUE(test::eventually(folder_free)) << "the game folder still held once the processor ended";
}

}  // namespace
}  // namespace launcher::minecraft::forge
