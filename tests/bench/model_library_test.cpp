/*
 * Opens shared libraries through bench::open_model_library and checks what comes back. A good
 * library yields both entry points and a working object, while a missing file or one without the
 * entry points yields false, an error text and a null handle. The last case checks only how the
 * default path ends.
 */
#include "bench/circuit/model_library.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ModelLibrary, FindsBothEntryPointsAndMakesAnObject) {
    bench::ModelLibrary library;
    std::string error;
    ASSERT_TRUE(bench::open_model_library(FAKE_MODEL_PATH, library, error)) << error;
    ASSERT_NE(library.create, nullptr);
    ASSERT_NE(library.destroy, nullptr);
    host::ModelInterface* model = library.create(nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->probe(0), 1);
    // The object goes back through the library's own destroy, and before the close, because that
    // function's code lives in the library.
    library.destroy(model);
    bench::close_model_library(library);
    EXPECT_EQ(library.handle, nullptr);
}

TEST(ModelLibrary, RefusesAFileThatIsNotThere) {
    bench::ModelLibrary library;
    std::string error;
    EXPECT_FALSE(bench::open_model_library("no_such_library.so", library, error));
    // rfind with position 0 looks only at the very start, so a result of 0 means the message
    // begins with this text.
    EXPECT_EQ(error.rfind("cannot load the model library no_such_library.so", 0), 0u) << error;
    EXPECT_EQ(library.handle, nullptr);
}

TEST(ModelLibrary, RefusesALibraryWithoutTheEntryPoints) {
    bench::ModelLibrary library;
    std::string error;
    EXPECT_FALSE(bench::open_model_library(NO_ENTRY_PATH, library, error));
    EXPECT_NE(error.find("does not export createdsimmodel"), std::string::npos) << error;
    EXPECT_EQ(library.handle, nullptr);
}

TEST(ModelLibrary, TheDefaultLibraryLiesNextToTheBench) {
    std::string path = bench::default_model_path("ignored");
    std::string file = bench::default_model_file();
    ASSERT_GE(path.size(), file.size());
    EXPECT_EQ(path.substr(path.size() - file.size()), file);
}

}  // namespace
