#include <new>

#include "model/expander_model.h"

#if defined(_WIN32)
// Exported by name through mcp23016.def, so the names carry no decoration.
#define MODEL_EXPORT
#else
#define MODEL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// One heap block per placed chip. A host that runs out of memory gets a null pointer rather
// than an exception thrown across the library boundary.
MODEL_EXPORT host::ModelInterface* createdsimmodel(void*, void*) {
    return new (std::nothrow) mcp23016::ExpanderModel();
}

// Frees the chip and nothing more: events it scheduled are the host's to stop delivering.
MODEL_EXPORT void deletedsimmodel(host::ModelInterface* model) {
    delete static_cast<mcp23016::ExpanderModel*>(model);
}
}
