#include "lib/context_thread.h"

#include <pthread.h>

namespace orvyn {

bool run_on_big_stack(const std::function<void()>& job, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return false;
  }
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  auto entry = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
  int rc = pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&job));
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace orvyn
