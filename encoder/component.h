// Common base of the engine and its stream components, and the factory helper they share.
#pragma once

#include <new>

namespace tarvik {

// Every part of the encoder is made in two steps: construction, then Create, which builds
// what can fail. A part is released only through Destroy.
class EncoderComponent {
  public:
    virtual ~EncoderComponent() = default;
    // Deletes the object; call it through DestroyComponent, which accepts null.
    virtual void Destroy() { delete this; }
    // Builds the object's parts after construction; false when that failed.
    virtual bool Create() { return true; }

  protected:
    EncoderComponent() = default;
    EncoderComponent(const EncoderComponent&) = delete;
    EncoderComponent& operator=(const EncoderComponent&) = delete;
};

inline void DestroyComponent(EncoderComponent* component) {
    if (component != nullptr) {
        component->Destroy();
    }
}

// The factory every component uses: allocate, Create, and on failure Destroy and give null.
template <class T, class... Args> T* MakeComponent(Args&&... args) {
    T* object = new (std::nothrow) T(static_cast<Args&&>(args)...);
    if (object != nullptr && !object->Create()) {
        DestroyComponent(object);
        return nullptr;
    }
    return object;
}

} // namespace tarvik
