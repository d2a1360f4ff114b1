// The machine's JDK for tests that compile small Java programs at test time.
#pragma once

#include <string>
#include <vector>

namespace launcher::test {

// javac, jar and java are on the machine.
bool java_tools_available();

// Runs javac or jar; a failure is a test failure and answers false.
bool run_java_tool(const std::string& tool, std::vector<std::string> args);

// A stand-in for a Forge installer's processor and the library on its class
// path (tests/minecraft/forge/fixtures), as jar bytes: the processor is run
// as "java -cp helper:processor FakeProcessor" through its manifest's
// Main-Class. Built once per test process; nullptr without a JDK.
struct ProcessorJars {
  std::string processor;
  std::string helper;
};
const ProcessorJars* processor_jars();

}  // namespace launcher::test
