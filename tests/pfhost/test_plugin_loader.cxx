// Loading plug-ins from disk through their exported C++ entry points.
#include <pulseflow/core/FlowEvent.h>
#include <pulseflow/core/PFBase.h>
#include <pulseflow/core/PluginEntry.h>
#include <pulseflow/runtime/PluginLoader.h>
#include <pulseflow/testing/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>

class TMidasEvent;

namespace {

using pfhost::PluginLoader;

// The loader searches only the build's plug-in folder. The handle it returns is reused for every
// node of that plug-in, so a second load of the same name must return the same pointer.
TEST(PluginLoader, LoadsABuiltPluginAndMakesNodes) {
    PluginLoader loader({pftest::PluginDir()});
    std::string error;
    pluginHandle* h = loader.load("flow-printer", error);
    ASSERT_NE(h, nullptr) << error;
    EXPECT_EQ(h->path, pftest::PluginDir() / "flow-printer.so");
    EXPECT_EQ(loader.load("flow-printer", error), h) << "a plug-in is loaded once";

    PFBase* node = nullptr;
    // Creating a node runs the plug-in's constructor, which prints to stdout. StdoutOf captures
    // that output so the exact announcement can be checked.
    std::string out = pftest::StdoutOf([&] { node = loader.create(*h, "printer", error); });
    ASSERT_NE(node, nullptr) << error;
    EXPECT_EQ(out, "printer instantiated\n");
    EXPECT_EQ(node->GetName(), "printer");
    EXPECT_EQ(node->GetHandle(), h);
    // The printer declares exactly one input. Its name and its type code are fixed by the plug-in
    // itself.
    ASSERT_EQ(node->inputs.size(), 1u);
    EXPECT_EQ(node->inputs[0].name, "fevent");
    EXPECT_EQ(node->inputs[0].pf_type, 100);

    // destroy hands the node back through the plug-in's own delete entry point, which prints its
    // farewell line.
    out = pftest::StdoutOf([&] { PluginLoader::destroy(node); });
    EXPECT_EQ(out, "printer deleted\n");
    // delObject is called directly on the handle to show that a null object is ignored rather than
    // printed or freed.
    out = pftest::StdoutOf([&] { h->delObject(nullptr); });
    EXPECT_EQ(out, "") << "delObject(nullptr) does nothing";
}

TEST(PluginLoader, NotFoundListsEveryPathTried) {
    // The environment variable is read while the loader is constructed, so it is unset straight
    // after. The error then shows the order tried: constructor folders first, then each
    // PFHOST_PLUGIN_PATH entry in order, and also the build's plug-in folder.
    setenv("PFHOST_PLUGIN_PATH", "/tmp/pf-a:/tmp/pf-b", 1);
    PluginLoader loader({"/tmp/pf-first"});
    unsetenv("PFHOST_PLUGIN_PATH");
    std::string error;
    EXPECT_EQ(loader.load("no-such-plugin", error), nullptr);
    EXPECT_NE(error.find("plug-in \"no-such-plugin\" not found; tried:\n  /tmp/pf-first/no-such-plugin.so\n"
                         "  /tmp/pf-a/no-such-plugin.so\n  /tmp/pf-b/no-such-plugin.so\n"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(pftest::PluginDir().string() + "/no-such-plugin.so"), std::string::npos) << error;
}

// Without --plugin-path or PFHOST_PLUGIN_PATH, plug-ins come from the folder beside the program only:
// for a program of the build tree, the build's plug-ins; never an absolute install folder.
TEST(PluginLoader, FindsPluginsBesideTheProgram) {
    // Clearing the variable leaves the folder beside the program as the only place searched.
    unsetenv("PFHOST_PLUGIN_PATH");
    PluginLoader loader;
    EXPECT_EQ(PluginLoader::ProgramPluginDir(), pftest::PluginDir());
    EXPECT_EQ(loader.searchPath(), std::vector<std::filesystem::path>{pftest::PluginDir()});
    std::string error;
    pluginHandle* h = loader.load("counter", error);
    ASSERT_NE(h, nullptr) << error;
    EXPECT_EQ(h->path, pftest::PluginDir() / "counter.so");
}

// A plug-in compiled against another node base, or one that does not say which, is refused before
// any of it is used, with both versions and the file named; it stays refused.
TEST(PluginLoader, RefusesPluginsOfAnotherNodeBaseVersion) {
    // The host's own version is turned into text the same way the refusal message prints it.
    const std::string host = std::to_string(PF_NODE_BASE_VERSION);
    const struct {
        const char* plugin;
        std::string theirs;
    } cases[] = {
        {"next-version", std::to_string(PF_NODE_BASE_VERSION + 1)},
        {"no-version", "unknown (it exports no pf_node_base_version)"},
    };
    // The build supplies PF_REFUSED_PLUGIN_DIR, a folder holding plug-ins made deliberately
    // incompatible.
    PluginLoader loader({PF_REFUSED_PLUGIN_DIR});
    for (const auto& c : cases) {
        const std::string file = std::string(PF_REFUSED_PLUGIN_DIR) + "/" + c.plugin + ".so";
        // The load is tried twice, so a refusal is not remembered as a success. The second attempt
        // must fail with the same full message.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string error;
            EXPECT_EQ(loader.load(c.plugin, error), nullptr) << c.plugin;
            EXPECT_EQ(error, "refused plug-in " + file + ": it was built against node base version " +
                                 c.theirs + ", this pfhost has node base version " + host +
                                 "; rebuild it against this pfhost's SDK");
        }
    }
}

TEST(PluginLoader, RefusesNamesThatAreNotPlainNames) {
    PluginLoader loader({pftest::PluginDir()});
    std::string error;
    // Each name would escape the search folders or is not a plain file stem: a parent reference, a
    // slash, an empty name, a leading dot, or a space.
    for (const char* bad : {"../flow-printer", "a/b", "", ".hidden", "x y"}) {
        EXPECT_EQ(loader.load(bad, error), nullptr) << bad;
        EXPECT_NE(error.find("is not a plug-in name"), std::string::npos) << error;
    }
}

TEST(PluginLoader, RefusesALibraryWithoutEntryPoints) {
    pftest::TempDir dir;
    // Any shared library that is not a plug-in will do: the framework library itself.
    std::filesystem::copy_file(pftest::LibraryDir() / "libpfcore.so", dir / "fake.so");
    PluginLoader loader({dir.path()});
    std::string error;
    // The copy is a real shared library, so it opens. Only the missing newObject and delObject
    // exports make it fail.
    EXPECT_EQ(loader.load("fake", error), nullptr);
    EXPECT_NE(error.find("is not a plug-in: it does not export newObject(std::string&) and delObject(void*)"),
              std::string::npos)
        << error;
}

TEST(PluginLoader, ListsAvailablePlugins) {
    PluginLoader loader({pftest::PluginDir()});
    auto names = loader.available();
    // Other plug-ins may also be present, so the test only checks that these four are among the
    // names listed.
    for (const char* n : {"counter", "flow-event-generator", "flow-printer", "value-printer"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

// Every plug-in of the build keeps its ports consistent: an input's handler takes the C++ type that
// its type code implies (or any value), and an output of an object pointer says what it points to.
TEST(PluginLoader, EveryPluginsPortsAgreeWithTheirTypeCodes) {
    PluginLoader loader({pftest::PluginDir()});
    const auto names = loader.available();
    // Requiring at least ten plug-ins keeps the loop below from passing vacuously on an empty or
    // wrong folder.
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        std::string error;
        pluginHandle* h = loader.load(name, error);
        ASSERT_NE(h, nullptr) << error;
        PFBase* node = nullptr;
        pftest::StdoutOf([&] { node = loader.create(*h, "probe", error); });
        ASSERT_NE(node, nullptr) << name << ": " << error;
        for (const PFBase::Input& in : node->inputs) {
            ASSERT_NE(in.cppType, nullptr) << name << "." << in.name;
            const pf::CppType implied = pf::CodeCppType(in.pf_type);
            // The comparison is skipped when the code implies no C++ type, or when the handler
            // takes void*, which accepts any value.
            if (implied && *in.cppType != typeid(void*)) {
                EXPECT_EQ(pf::CppTypeName(in.cppType), pf::CppTypeName(implied)) << name << "." << in.name;
            }
            // An input whose type code is kNone must take void*, because no more specific type can
            // be checked.
            if (in.pf_type == pf::kNone) {
                EXPECT_EQ(*in.cppType, typeid(void*)) << name << "." << in.name;
            }
        }
        // Every output must report the type it carries, so a non-null Carries() is required.
        for (const PFBase::Output& out : node->outputs)
            EXPECT_NE(out.Carries(), nullptr) << name << "." << out.name << " does not say what it sends";
        // Each probe node is destroyed with its captured output thrown away. This keeps the
        // per-plug-in constructor and destructor lines out of the test log.
        pftest::StdoutOf([&] { PluginLoader::destroy(node); });
    }
}

TEST(PortTypes, NamesAndCompatibility) {
    EXPECT_EQ(pf::CppTypeName(pf::CodeCppType(pf::kVectorShort)), "std::vector<short>");
    EXPECT_EQ(pf::CppTypeName(pf::CodeCppType(pf::kString)), "std::string");
    EXPECT_EQ(pf::CppTypeName(pf::CodeCppType(pf::kVectorString)), "std::vector<std::string>");
    EXPECT_EQ(pf::CppTypeName(pf::CodeCppType(pf::kFlowEvent)), "FlowEvent");
    // A void type names the "any" input, while a null type is reported as undeclared.
    EXPECT_EQ(pf::CppTypeName(pf::cpp_type<void>()), "any");
    EXPECT_EQ(pf::CppTypeName(nullptr), "undeclared");
    EXPECT_TRUE(pf::CppCompatible(pf::CodeCppType(pf::kInt), pf::cpp_type<int>()));
    // A null source type is allowed into an input of any value, but not into an input of a
    // specific type.
    EXPECT_TRUE(pf::CppCompatible(nullptr, pf::cpp_type<void>())) << "an input of any value takes anything";
    EXPECT_FALSE(pf::CppCompatible(nullptr, pf::cpp_type<int>()))
        << "an undeclared pointer feeds no typed input";
    // Two unrelated class types are never compatible. TMidasEvent only needs to be named here,
    // which is why it is only declared above.
    EXPECT_FALSE(pf::CppCompatible(pf::cpp_type<FlowEvent>(), pf::cpp_type<TMidasEvent>()));
}

} // namespace
