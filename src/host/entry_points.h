#pragma once

#include "host/model_interface.h"

namespace host {

// The two functions a model library exports, found by these undecorated names.
constexpr const char* create_model_name = "createdsimmodel";
constexpr const char* delete_model_name = "deletedsimmodel";

// The first argument is never read; the second is a host pointer the model may ignore.
using CreateModelFunction = ModelInterface* (*)(void* reserved, void* host_context);
using DeleteModelFunction = void (*)(ModelInterface* model);

}  // namespace host
