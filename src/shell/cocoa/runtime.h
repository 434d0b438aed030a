// The Objective-C runtime as the Cocoa shell uses it from C++, without Apple's headers: message
// sends by signature, class and selector caches, classes built at run time, an autorelease-pool
// guard, NSString <-> UTF-8, calling a block the system hands over, a block of the shell's own for
// a completion handler, and the main dispatch queue (work now or later).
//
// objc_msgSend is called only through Message below, whose type is the message's signature: a
// send compiles to a call of objc_msgSend cast to exactly that type, which is what the
// Objective-C compiler emits. Every message the shell sends is listed once, with its types, in
// shell/cocoa/messages.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvyn::cocoa {

struct Object;
struct Selector;
struct ClassObject;
struct BlockLiteral;
using Id = Object*;
using Sel = Selector*;
using Class = ClassObject*;
using Imp = void (*)();
/// A block received from the system (`^` types): called through call_block, kept with
/// copy_block.
using Block = BlockLiteral*;

// The C types of Apple's APIs in 64-bit code.
#if defined(__aarch64__)
using Bool = bool;  // BOOL on arm64
#else
using Bool = signed char;  // BOOL on x86_64
#endif
inline constexpr Bool kYes = static_cast<Bool>(1);
inline constexpr Bool kNo = static_cast<Bool>(0);
using NSInteger = long;
using NSUInteger = unsigned long;
using CGFloat = double;
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};

}  // namespace orvyn::cocoa

// libobjc.A.dylib, and libSystem (blocks, dispatch).
extern "C" {
orvyn::cocoa::Class objc_getClass(const char* name);
orvyn::cocoa::Id objc_getProtocol(const char* name);
orvyn::cocoa::Sel sel_registerName(const char* name);
void objc_msgSend(void);  // called only through orvyn::cocoa::Message
orvyn::cocoa::Class objc_allocateClassPair(orvyn::cocoa::Class superclass, const char* name,
                                           std::size_t extra_bytes);
void objc_registerClassPair(orvyn::cocoa::Class cls);
orvyn::cocoa::Bool class_addMethod(orvyn::cocoa::Class cls, orvyn::cocoa::Sel name,
                                   orvyn::cocoa::Imp imp, const char* types);
orvyn::cocoa::Bool class_addProtocol(orvyn::cocoa::Class cls, orvyn::cocoa::Id protocol);
void* objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void* pool);

void* _Block_copy(const void* block);     // NOLINT(bugprone-reserved-identifier): the system's name
void _Block_release(const void* block);   // NOLINT(bugprone-reserved-identifier)
extern void* _NSConcreteGlobalBlock[32];  // NOLINT: the class of blocks that capture nothing

struct dispatch_queue_s;
struct dispatch_source_type_s;
struct dispatch_source_s;
extern struct dispatch_queue_s _dispatch_main_q;  // NOLINT: dispatch_get_main_queue()
extern const struct dispatch_source_type_s _dispatch_source_type_read;    // NOLINT
extern const struct dispatch_source_type_s _dispatch_source_type_signal;  // NOLINT
void dispatch_async_f(dispatch_queue_s* queue, void* context, void (*work)(void*));
std::uint64_t dispatch_time(std::uint64_t when, std::int64_t delta);  // dispatch_time_t
void dispatch_after_f(std::uint64_t when, dispatch_queue_s* queue, void* context,
                      void (*work)(void*));
dispatch_source_s* dispatch_source_create(const dispatch_source_type_s* type, std::uintptr_t handle,
                                          unsigned long mask, dispatch_queue_s* queue);
void dispatch_source_set_event_handler_f(dispatch_source_s* source, void (*handler)(void*));
void dispatch_set_context(dispatch_source_s* object, void* context);
void dispatch_resume(dispatch_source_s* object);
}

namespace orvyn::cocoa {

namespace detail {

consteval std::size_t colons(const char* selector) {
  std::size_t n = 0;
  for (const char* p = selector; *p != '\0'; ++p) {
    n += *p == ':' ? 1 : 0;
  }
  return n;
}

// Results that come back in registers on both architectures: objc_msgSend serves them (a large
// struct result would need objc_msgSend_stret on x86_64; the shell sends no such message).
template <class R>
inline constexpr bool kRegisterResult = std::is_void_v<R> || std::is_pointer_v<R> ||
                                        std::is_integral_v<R> || std::is_floating_point_v<R>;

}  // namespace detail

/// A class by name, looked up once (nullptr when the system lacks it).
class ClassRef {
 public:
  consteval explicit ClassRef(const char* name) : name_(name) {}
  [[nodiscard]] Class get() const {
    Class c = cached_.load(std::memory_order_relaxed);
    if (c == nullptr) {
      c = objc_getClass(name_);
      cached_.store(c, std::memory_order_relaxed);
    }
    return c;
  }
  [[nodiscard]] Id as_id() const { return reinterpret_cast<Id>(get()); }  // NOLINT
  [[nodiscard]] const char* name() const { return name_; }

 private:
  const char* name_;
  mutable std::atomic<Class> cached_{nullptr};
};

/// A selector by name, registered once.
class SelectorRef {
 public:
  consteval explicit SelectorRef(const char* name) : name_(name) {}
  [[nodiscard]] Sel get() const {
    Sel s = cached_.load(std::memory_order_relaxed);
    if (s == nullptr) {
      s = sel_registerName(name_);
      cached_.store(s, std::memory_order_relaxed);
    }
    return s;
  }
  [[nodiscard]] const char* name() const { return name_; }

 private:
  const char* name_;
  mutable std::atomic<Sel> cached_{nullptr};
};

/// A selector named at run time (the menu model's actions).
inline Sel selector(const std::string& name) {
  return sel_registerName(name.c_str());
}

template <class Signature>
class Message;

/// A message the shell sends: the selector and, as the template argument, the return and
/// argument types Apple documents for it. The selector's colons must match the arguments.
template <class R, class... A>
class Message<R(A...)> {
  static_assert(detail::kRegisterResult<R>, "a struct result needs objc_msgSend_stret");

 public:
  consteval explicit Message(const char* selector) : selector_(selector) {
    if (detail::colons(selector) != sizeof...(A)) {
      throw "the selector's arguments and the message's types differ";  // a compile error
    }
  }
  R operator()(Id receiver, A... args) const {
    using Send = R (*)(Id, Sel, A...);
    // NOLINTNEXTLINE: the typed call of objc_msgSend, as compiled Objective-C makes it
    return reinterpret_cast<Send>(&objc_msgSend)(receiver, selector_.get(), args...);
  }
  R operator()(const ClassRef& receiver, A... args) const {
    return (*this)(receiver.as_id(), args...);
  }
  [[nodiscard]] Sel sel() const { return selector_.get(); }

 private:
  SelectorRef selector_;
};

namespace detail {

// Objective-C type encodings of the C types used in the shell's own methods.
template <class T>
constexpr const char* encoding() {
  if constexpr (std::is_void_v<T>) {
    return "v";
  } else if constexpr (std::is_same_v<T, Id>) {
    return "@";
  } else if constexpr (std::is_same_v<T, Sel>) {
    return ":";
  } else if constexpr (std::is_same_v<T, Block>) {
    return "@?";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "B";
  } else if constexpr (std::is_same_v<T, signed char>) {
    return "c";
  } else if constexpr (std::is_same_v<T, NSInteger>) {
    return "q";
  } else if constexpr (std::is_same_v<T, NSUInteger>) {
    return "Q";
  } else {
    static_assert(std::is_void_v<T> && !std::is_void_v<T>, "no encoding for this type");
    return "";
  }
}

// Keeps the type strings of the methods added at run time.
std::deque<std::string>& method_types();

}  // namespace detail

template <class Signature>
class Method;

/// A method the shell implements in a class of its own (a delegate's answer, an action): the
/// selector and the types Apple documents for it. add() gives the class the C++ function.
template <class R, class... A>
class Method<R(A...)> {
 public:
  using Function = R (*)(Id self, Sel cmd, A...);
  consteval explicit Method(const char* selector) : selector_(selector) {
    if (detail::colons(selector) != sizeof...(A)) {
      throw "the selector's arguments and the method's types differ";  // a compile error
    }
  }
  void add(Class cls, Function fn) const {
    std::string types = std::string(detail::encoding<R>()) + "@:";
    ((types += detail::encoding<A>()), ...);
    const std::string& kept = detail::method_types().emplace_back(std::move(types));
    class_addMethod(cls, selector_.get(), reinterpret_cast<Imp>(fn), kept.c_str());  // NOLINT
  }
  /// The selector, for an action that names this method.
  [[nodiscard]] Sel sel() const { return selector_.get(); }

 private:
  SelectorRef selector_;
};

/// A subclass of `superclass` named `name`, with the named protocols (those the system has),
/// built once; `add_methods` adds its methods before it is registered.
template <class F>
Class make_class(const ClassRef& superclass, const char* name,
                 std::initializer_list<const char*> protocols, F add_methods) {
  Class existing = objc_getClass(name);
  if (existing != nullptr) {
    return existing;
  }
  Class cls = objc_allocateClassPair(superclass.get(), name, 0);
  for (const char* p : protocols) {
    if (Id protocol = objc_getProtocol(p)) {
      class_addProtocol(cls, protocol);
    }
  }
  add_methods(cls);
  objc_registerClassPair(cls);
  return cls;
}

/// Drains what the enclosed code autoreleased.
class AutoreleasePool {
 public:
  AutoreleasePool() : pool_(objc_autoreleasePoolPush()) {}
  ~AutoreleasePool() { objc_autoreleasePoolPop(pool_); }
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  void* pool_;
};

/// An autoreleased NSString with the text (invalid UTF-8 replaced).
Id ns_string(std::string_view text);
/// The NSString's text in UTF-8 ("" for nil or anything that is not a string).
std::string utf8(Id string);
/// True when the object is an NSString.
bool is_string(Id object);

/// Calls a block the system handed over with its documented arguments.
template <class... A>
void call_block(Block block, A... args) {
  // A block's layout: isa, flags, reserved, then the function it runs.
  struct Layout {
    void* isa;
    int flags;
    int reserved;
    void (*invoke)(Block, A...);
  };
  reinterpret_cast<Layout*>(block)->invoke(block, args...);  // NOLINT
}

/// Keeps a block beyond the call that received it; release it with release_block.
inline Block copy_block(Block block) {
  return static_cast<Block>(_Block_copy(block));
}
inline void release_block(Block block) {
  _Block_release(block);
}

/// A block of no arguments that the shell hands to the system where a completion handler must
/// not be nil: it calls `run` (with the block, as every block's function is called). It captures
/// nothing, so it is a global block, laid out as clang lays out a block literal that captures
/// nothing (BLOCK_IS_GLOBAL | BLOCK_HAS_SIGNATURE, a 32-byte literal, its descriptor with the
/// signature): the system's copies and releases of it leave it as it is. Give it static storage.
class GlobalBlock {
 public:
  explicit GlobalBlock(void (*run)(Block))
      : layout_{static_cast<void*>(_NSConcreteGlobalBlock), kIsGlobal | kHasSignature, 0, run,
                &kDescriptor} {}
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  [[nodiscard]] Block get() { return reinterpret_cast<Block>(&layout_); }  // NOLINT

 private:
  struct Descriptor {
    unsigned long reserved;
    unsigned long size;
    const char* signature;
    const char* layout;  // read only with BLOCK_HAS_EXTENDED_LAYOUT
  };
  struct Layout {
    void* isa;
    int flags;
    int reserved;
    void (*invoke)(Block);
    const Descriptor* descriptor;
  };
  static constexpr int kIsGlobal = 1 << 28;
  static constexpr int kHasSignature = 1 << 30;
  static constexpr Descriptor kDescriptor{0, sizeof(Layout), "v8@?0", nullptr};  // void (^)(void)
  Layout layout_;
};

/// The main dispatch queue (dispatch_get_main_queue()).
inline dispatch_queue_s* main_queue() {
  return &_dispatch_main_q;
}

/// Runs work(context) on the main queue once `delay` has passed (dispatch_after_f).
inline void on_main_after(std::chrono::nanoseconds delay, void* context, void (*work)(void*)) {
  constexpr std::uint64_t kNow = 0;  // DISPATCH_TIME_NOW
  dispatch_after_f(dispatch_time(kNow, static_cast<std::int64_t>(delay.count())), main_queue(),
                   context, work);
}

}  // namespace orvyn::cocoa
