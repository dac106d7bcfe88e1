// What a model library must not look like; see CMakeLists.txt beside this file.
#include <string>

#include <windows.h>

// Global state with a constructor, and a DllMain: code that runs when the DLL is loaded.
std::string chip_name("chip");

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" {
__declspec(dllexport) void* __stdcall createdsimmodel(void*, void*) {
    return new std::string(chip_name);
}
__declspec(dllexport) void __stdcall deletedsimmodel(void* model) {
    delete static_cast<std::string*>(model);
}
__declspec(dllexport) int model_version() { return 1; }
}
