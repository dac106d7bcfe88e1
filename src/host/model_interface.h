#pragma once

#include <cstdint>

#include "host/sim_time.h"

namespace host {

class HostInstance;
class HostCircuit;

// The operations table that the host calls on every model object. The table crosses the
// library boundary, so it holds no data, no overloads and no virtual destructor; objects go
// back through the library's own release function, never through delete on this type.
class ModelInterface {
public:
    virtual std::int32_t probe(std::int32_t value) = 0;
    virtual void bind_to_host(HostInstance* instance, HostCircuit* circuit) = 0;
    virtual void on_run_event(std::int32_t mode) = 0;
    virtual void on_notice(SimTime time, std::int32_t value) = 0;
    virtual std::int32_t on_query(SimTime time, std::int32_t value) = 0;
    virtual void on_step(SimTime time, std::int32_t mode) = 0;
    virtual void on_callback(SimTime time, std::int32_t id) = 0;
    virtual std::int32_t on_final_query(std::int32_t value) = 0;

protected:
    ~ModelInterface() = default;
};

#if defined(_WIN32) && defined(__GNUC__) && defined(__i386__)

// A member operation of the model that the host calls back, always on the model object it
// was handed with: pin-change handlers get (time, value), periodic handlers (time, id).
//
// On 32-bit Windows the host holds such a handler the way MSVC does for a class with single
// inheritance: one code address, called with the thiscall convention. GCC's own pointer to
// member is {address, this adjustment}, eight bytes, which would shift every argument after
// it and leave the host's stack cleanup four bytes short. So here the handler is a class of
// one code address, made from a non-virtual member function of a class whose ModelInterface
// base sits at offset 0 (the model's handlers are such), and called through ->* as before.
class ModelHandler {
public:
    using Member = void (ModelInterface::*)(SimTime, std::int32_t);

    constexpr ModelHandler() = default;
    constexpr ModelHandler(decltype(nullptr)) {}
    template <typename Model>
    ModelHandler(void (Model::*member)(SimTime, std::int32_t))
        : code_(split(static_cast<Member>(member)).code) {}

    friend bool operator==(ModelHandler handler, decltype(nullptr)) {
        return handler.code_ == nullptr;
    }

    // (model->*handler)(time, value) calls the member on model, as with a plain pointer.
    struct Bound {
        ModelInterface* model;
        const void* code;
        void operator()(SimTime time, std::int32_t value) const {
            (model->*join(code))(time, value);
        }
    };
    friend Bound operator->*(ModelInterface* model, ModelHandler handler) {
        return Bound{model, handler.code_};
    }

private:
    // GCC's two words: the code address (a non-virtual member) and the this adjustment.
    struct Parts {
        const void* code;
        std::int32_t adjustment;
    };
    static_assert(sizeof(Parts) == sizeof(Member), "GCC's pointer to member is two words");
    static Parts split(Member member) {
        Parts parts;
        __builtin_memcpy(&parts, &member, sizeof parts);
        return parts;
    }
    static Member join(const void* code) {
        const Parts parts = {code, 0};
        Member member;
        __builtin_memcpy(&member, &parts, sizeof member);
        return member;
    }

    const void* code_ = nullptr;
};
static_assert(sizeof(ModelHandler) == 4, "one code address, as the host holds it");

#else

// A member operation of the model that the host calls back, always on the model object it
// was handed with: pin-change handlers get (time, value), periodic handlers (time, id).
using ModelHandler = void (ModelInterface::*)(SimTime time, std::int32_t value);

#endif

}  // namespace host
