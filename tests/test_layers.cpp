// The direction of the library's includes: every #include of src/ and include/ names a file of
// its own layer or of a lower one, never of a higher one. The layers, lowest first:
//   public headers  include/drivenet/          (included by every layer; include only themselves)
//   platform        src/platform/              (the only per-OS code)
//   core            src/core/                  (logging, hooks, JSON, catalogue, worker threads)
//   socket          src/NetworkAdaptor/Socket/ (the raw TCP connect)
//   request engine  src/NetworkAdaptor/, src/NetworkUtils/ (requests, the adaptor, the observer)
//   interface       src/NetworkInterface/      (configuration statics, digests, the event's
//                                               lifetime, the JSON view, the exported socket)
// A failure names the file and line of each upward include, an include that names no file of
// the tree, and a file that sits in no layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

#ifndef DRIVENET_SOURCE_DIR
#error "DRIVENET_SOURCE_DIR names the source tree"
#endif

namespace fs = std::filesystem;

namespace {

struct Layer {
    int rank;
    const char* name;
    const char* prefix;  // relative to the tree's root, '/'-separated
};

// Longest prefix first, so that socket wins over the rest of NetworkAdaptor/.
const Layer kLayers[] = {
    {0, "public headers", "include/drivenet/"},
    {1, "platform", "src/platform/"},
    {2, "core", "src/core/"},
    {3, "socket", "src/NetworkAdaptor/Socket/"},
    {4, "request engine", "src/NetworkAdaptor/"},
    {4, "request engine", "src/NetworkUtils/"},
    {5, "interface", "src/NetworkInterface/"},
};

const Layer* layerOf(const std::string& relative) {
    const Layer* best = nullptr;
    for (const Layer& layer : kLayers) {
        const std::string prefix = layer.prefix;
        if (relative.compare(0, prefix.size(), prefix) == 0 &&
            (!best || prefix.size() > std::string(best->prefix).size()))
            best = &layer;
    }
    return best;
}

bool isSource(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".def" || ext == ".inc";
}

// The name between the delimiters of an #include line ("" when the line is no include).
std::string includedName(const std::string& line, bool& quoted) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return "";
    quoted = line[at] == '"';
    const size_t end = line.find(quoted ? '"' : '>', at + 1);
    if (end == std::string::npos) return "";
    return line.substr(at + 1, end - at - 1);
}

struct Scan {
    std::vector<std::string> faults;  // "file:line: ..." per fault
    size_t files = 0;
    size_t projectIncludes = 0;  // includes that resolved to a file of the tree
};

// Reads every source file under root/src and root/include. An include resolves as the compiler
// finds it: beside the including file, then under src/, then under include/.
Scan scanTree(const fs::path& root) {
    Scan scan;
    std::vector<fs::path> files;
    for (const char* top : {"src", "include"}) {
        if (!fs::is_directory(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
            if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        ++scan.files;
        const std::string relative = fs::relative(file, root).generic_string();
        const Layer* from = layerOf(relative);
        if (!from) {
            scan.faults.push_back(relative + ": sits in no layer (add its folder to the layer table)");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            bool quoted = false;
            const std::string name = includedName(line, quoted);
            if (name.empty()) continue;
            fs::path target;
            for (const fs::path& candidate :
                 {file.parent_path() / name, root / "src" / name, root / "include" / name}) {
                if (fs::is_regular_file(candidate)) {
                    target = candidate;
                    break;
                }
            }
            const std::string where = relative + ":" + std::to_string(number) + ": ";
            if (target.empty()) {
                // A system header; a quoted name must be a file of the tree.
                if (quoted) scan.faults.push_back(where + "\"" + name + "\" names no file of the tree");
                continue;
            }
            ++scan.projectIncludes;
            const std::string targetRelative = fs::relative(target, root).generic_string();
            const Layer* to = layerOf(targetRelative);
            if (!to) {
                scan.faults.push_back(where + name + " sits in no layer");
            } else if (to->rank > from->rank) {
                scan.faults.push_back(where + from->name + " includes " + name + " of the higher layer " +
                                      to->name);
            }
        }
    }
    return scan;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(Layers, NoIncludeOfTheLibraryPointsUpward) {
    const Scan scan = scanTree(DRIVENET_SOURCE_DIR);
    EXPECT_TRUE(scan.faults.empty()) << joined(scan.faults);
    // The scan read the real tree: every layer's folder holds files, and includes resolved.
    EXPECT_GT(scan.files, 100u);
    EXPECT_GT(scan.projectIncludes, 200u);
    for (const Layer& layer : kLayers)
        EXPECT_TRUE(fs::is_directory(fs::path(DRIVENET_SOURCE_DIR) / layer.prefix)) << layer.prefix;
}

// The checker on a small tree: each upward include is found with its file and line; includes
// downward, within a layer, beside the file and of system headers pass.
TEST(Layers, TheCheckNamesEachUpwardInclude) {
    testsupport::TempDir tree;
    tree.writeFile("include/drivenet/Api.h", "#pragma once\n");
    tree.writeFile("src/platform/Platform.h", "#pragma once\n#include <cstdint>\n");
    tree.writeFile("src/core/Log.h", "#pragma once\n#include \"platform/Platform.h\"\n");
    tree.writeFile("src/NetworkAdaptor/Socket/Sock.h", "#pragma once\n#include \"core/Log.h\"\n");
    tree.writeFile("src/NetworkAdaptor/Request/Req.h",
                   "#pragma once\n#include \"NetworkAdaptor/Socket/Sock.h\"\n#include \"drivenet/Api.h\"\n");
    tree.writeFile("src/NetworkAdaptor/Request/Req.cpp", "#include \"Req.h\"\n");
    tree.writeFile("src/NetworkUtils/Obs.cpp", "#include \"NetworkAdaptor/Request/Req.h\"\n");
    tree.writeFile("src/NetworkInterface/Api.cpp",
                   "#include \"drivenet/Api.h\"\n#include \"NetworkUtils/Obs.cpp\"\n");
    ASSERT_TRUE(scanTree(fs::u8path(tree.path())).faults.empty())
        << joined(scanTree(fs::u8path(tree.path())).faults);

    struct Case {
        const char* file;
        const char* text;
        const char* fault;  // the start of the one fault expected
    };
    const Case cases[] = {
        {"src/core/Up.cpp", "// core\n\n#include \"NetworkAdaptor/Request/Req.h\"\n",
         "src/core/Up.cpp:3: core includes NetworkAdaptor/Request/Req.h of the higher layer request engine"},
        {"src/platform/Up.cpp", "  #  include \"core/Log.h\"\n",
         "src/platform/Up.cpp:1: platform includes core/Log.h of the higher layer core"},
        {"src/NetworkAdaptor/Socket/Up.cpp", "#include <cstdio>\n#include \"NetworkUtils/Obs.cpp\"\n",
         "src/NetworkAdaptor/Socket/Up.cpp:2: socket includes NetworkUtils/Obs.cpp of the higher layer "
         "request engine"},
        {"src/NetworkAdaptor/Up.h", "#include \"NetworkInterface/Api.cpp\"\n",
         "src/NetworkAdaptor/Up.h:1: request engine includes NetworkInterface/Api.cpp of the higher "
         "layer interface"},
        {"include/drivenet/Up.h", "#include \"core/Log.h\"\n",
         "include/drivenet/Up.h:1: public headers includes core/Log.h of the higher layer core"},
        {"src/core/Missing.h", "#include \"core/Gone.h\"\n",
         "src/core/Missing.h:1: \"core/Gone.h\" names no file of the tree"},
        {"src/Elsewhere/Loose.cpp", "#include <string>\n",
         "src/Elsewhere/Loose.cpp: sits in no layer (add its folder to the layer table)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = tree.writeFile(c.file, c.text);
        const std::vector<std::string> faults = scanTree(fs::u8path(tree.path())).faults;
        ASSERT_EQ(faults.size(), 1u) << joined(faults);
        EXPECT_EQ(faults[0], c.fault);
        fs::remove(path);
    }
    EXPECT_TRUE(scanTree(fs::u8path(tree.path())).faults.empty());
}

}  // namespace
