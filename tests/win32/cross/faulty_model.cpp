// What a model library must not look like; see CMakeLists.txt beside this file.
#include <string>

extern "C" {
__declspec(dllexport) void* __stdcall createdsimmodel(void*, void*) {
    return new std::string("chip");
}
__declspec(dllexport) void __stdcall deletedsimmodel(void* model) {
    delete static_cast<std::string*>(model);
}
__declspec(dllexport) int model_version() { return 1; }
}
