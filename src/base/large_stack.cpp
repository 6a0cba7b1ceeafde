/*
 * Runs a callable on a new pthread with the requested stack size and joins it. A TCall on the
 * caller's stack carries the function in and an exception out.
 */
#include "base/large_stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

#include "base/exceptions.h"

namespace quillo {

namespace {

struct TCall {
  const std::function<void()>* Function;
  std::exception_ptr Error;
};

void* Run(void* argument) {
  auto* call = static_cast<TCall*>(argument);
  // An exception leaving a thread's start function would end the program.
  try {
    (*call->Function)();
  } catch (...) {
    call->Error = std::current_exception();  // carried to the caller, thrown there
  }
  return nullptr;
}

}  // namespace

void RunOnLargeStack(const std::function<void()>& f, std::size_t bytes) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0)
    throw Exception(std::string("cannot make a reading thread: ") + std::strerror(error));
  // May live on this stack because the join comes before the return.
  TCall call{&f, nullptr};
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, bytes);
  if (error == 0) error = pthread_create(&thread, &attributes, Run, &call);
  // Destroyed before the error check, so that both outcomes release the attributes.
  pthread_attr_destroy(&attributes);
  if (error != 0) throw Exception(std::string("cannot make a reading thread: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (call.Error) std::rethrow_exception(call.Error);
}

}  // namespace quillo
