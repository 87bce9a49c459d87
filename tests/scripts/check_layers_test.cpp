// scripts/check-layers.sh on small source trees in a temporary folder, each
// preprocessed by the system compiler: a clean tree passes, and every way an
// include can break the layers (however it is spelled) fails with its line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/skip.h"

namespace lumotra::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// base <- core <- http <- app, one include each.
const Files kCleanTree = {
    {"base/log.h", "#pragma once\nint Log();\n"},
    {"base/log.cpp", "#include \"base/log.h\"\nint Log() { return 0; }\n"},
    {"core/channel.h", "#pragma once\n#include \"base/log.h\"\n"},
    {"core/channel.cpp", "#include \"core/channel.h\"\n"},
    {"http/server.h", "#pragma once\n#include \"core/channel.h\"\n"},
    {"http/server.cpp", "#include \"http/server.h\"\n"},
    {"app/app.h", "#pragma once\nint App();\n"},
    {"app/main.cpp", "#include \"app/app.h\"\n#include \"http/server.h\"\nint main() {}\n"},
};

struct CheckResult {
  int status = -1;
  std::string output;
};

class CheckLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMOTRA_SKIP_UNLESS(ProgramInstalled("python3") && ProgramInstalled("c++"),
                        "python3 or c++ missing (scripts/install-deps.sh installs both)");
    char dir[] = "/tmp/lumotra-layers-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    root_ = dir;
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Writes the tree under src/ and a compile_commands.json that compiles its
  // .cpp files, and the `gone` ones removed since, with src/ on the include
  // path; then runs the check on it.
  CheckResult Check(const Files& files, const std::vector<std::string>& gone = {}) {
    std::vector<std::string> listed = gone;
    const std::string src = root_ + "/src", build = root_ + "/build";
    fs::create_directories(build);
    for (const auto& [path, text] : files) {
      fs::create_directories(fs::path(src + "/" + path).parent_path());
      std::ofstream(src + "/" + path) << text;
      if (path.ends_with(".cpp")) listed.push_back(path);
    }
    std::ostringstream commands;
    commands << "[";
    for (const std::string& path : listed)
      commands << (commands.tellp() > 1 ? "," : "") << "\n{\"directory\": \"" << build
               << "\", \"command\": \"c++ -I" << src << " -std=c++20 -o x.o -c " << src << "/"
               << path << "\", \"file\": \"" << src << "/" << path << "\"}";
    commands << "\n]\n";
    std::ofstream(build + "/compile_commands.json") << commands.str();

    const std::string out = root_ + "/check.out";
    fs::remove(out);
    Process check({"/bin/bash", std::string(LUMOTRA_SOURCE_DIR) + "/scripts/check-layers.sh",
                   "--src", src, "--build", build},
                  {}, out);
    CheckResult result;
    result.status = check.Wait(std::chrono::seconds(60));
    std::ifstream in(out);
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    return result;
  }

  std::string root_;
};

TEST_F(CheckLayersTest, CleanTreePassesAndListsTheFolderEdges) {
  // A file the build listed before it was removed is no fault.
  const CheckResult r = Check(kCleanTree, {"core/gone.cpp"});
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* line :
       {"ok       app -> http (1 includes)\n", "ok       core -> base (1 includes)\n",
        "ok       http -> core (1 includes)\n", "loops: none\n",
        "layers: every include points down"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << " in:\n" << r.output;
}

TEST_F(CheckLayersTest, EachFaultFailsWithItsLine) {
  struct Row {
    const char* fault;
    Files added;
    const char* line;
  } rows[] = {
      {"a relative path up and over",
       {{"base/up.cpp", "#include \"../app/app.h\"\n"}},
       "UPWARD   base/up.cpp includes app/app.h: base is below app\n"},
      {"angle brackets through the include path",
       {{"core/up.cpp", "#include <http/server.h>\n"}},
       "UPWARD   core/up.cpp includes http/server.h: core is below http\n"},
      {"a .hpp header",
       {{"base/shape.hpp", "#pragma once\n#include \"core/channel.h\"\n"},
        {"base/shape.cpp", "#include \"base/shape.hpp\"\n"}},
       "UPWARD   base/shape.hpp includes core/channel.h: base is below core\n"},
      {"an .inc fragment",
       {{"base/shape.cpp", "#include \"base/table.inc\"\n"},
        {"base/table.inc", "#include \"http/server.h\"\n"}},
       "UPWARD   base/table.inc includes http/server.h: base is below http\n"},
      // Inside app/tool.cpp's own run the compiler does not show app.h again
      // under util.h: the header's own run must find it.
      {"an include hidden by one made before it",
       {{"base/util.h", "#pragma once\n#include \"app/app.h\"\n"},
        {"app/tool.cpp", "#include \"app/app.h\"\n#include \"base/util.h\"\n"}},
       "UPWARD   base/util.h includes app/app.h: base is below app\n"},
      // (Headers of the same text count as one file to #pragma once.)
      {"two units of one folder in a loop",
       {{"core/a.h", "#pragma once\nint A();\n"},
        {"core/a.cpp", "#include \"core/a.h\"\n#include \"core/b.h\"\n"},
        {"core/b.h", "#pragma once\nint B();\n"},
        {"core/b.cpp", "#include \"core/b.h\"\n#include \"core/a.h\"\n"}},
       "LOOP     core/a -> core/b -> core/a: core/a.cpp includes core/b.h, core/b.cpp includes "
       "core/a.h\n"},
      {"a folder in no layer",
       {{"extra/tool.cpp", "#include \"base/log.h\"\n"}},
       "UNKNOWN  folder src/extra is in no layer: add it to the layer list\n"},
      {"a file of src/ outside every folder",
       {{"config.h", "#pragma once\nint Config();\n"},
        {"base/settings.cpp", "#include \"config.h\"\n"}},
       "OUTSIDE  base/settings.cpp includes config.h: config.h is a file of src/ outside every "
       "layer folder\n"},
      {"an include the compiler cannot find",
       {{"core/lost.cpp", "#include \"core/missing.h\"\n"}},
       "ERROR    cannot preprocess core/lost.cpp: "},
  };
  for (const Row& row : rows) {
    Files files = kCleanTree;
    files.insert(row.added.begin(), row.added.end());
    const CheckResult r = Check(files);
    EXPECT_EQ(r.status, 1) << row.fault << ":\n" << r.output;
    EXPECT_NE(r.output.find(row.line), std::string::npos)
        << row.fault << ": no line " << row.line << " in:\n"
        << r.output;
    fs::remove_all(root_ + "/src");
  }
}

}  // namespace
}  // namespace lumotra::testing
