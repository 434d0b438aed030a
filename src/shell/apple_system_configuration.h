// The part of the SystemConfiguration framework that the Cocoa shell's network watch uses,
// declared here as Apple documents it (SCDynamicStore.h, SCNetworkReachability.h), so that no
// file needs Apple's SDK. The program links it from the system's framework
// (scripts/macos/stubs/SystemConfiguration.framework, by its install name). The reachability
// flags are also read by display-free code (watch/network_state.cpp), tested on Linux.
#pragma once

#include "shell/apple_core_foundation.h"

struct dispatch_queue_s;  // dispatch_queue_t in C and C++ (libdispatch)
struct sockaddr;

extern "C" {

// SCDynamicStore.h: the dynamic store's keys and values, and notices when they change.
// NOLINTNEXTLINE(bugprone-reserved-identifier): Apple's name
using SCDynamicStoreRef = const struct __SCDynamicStore*;
struct SCDynamicStoreContext {
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
};
using SCDynamicStoreCallBack = void (*)(SCDynamicStoreRef store, CFArrayRef changedKeys,
                                        void* info);

SCDynamicStoreRef SCDynamicStoreCreate(CFAllocatorRef allocator, CFStringRef name,
                                       SCDynamicStoreCallBack callout,
                                       SCDynamicStoreContext* context);
Boolean SCDynamicStoreSetNotificationKeys(SCDynamicStoreRef store, CFArrayRef keys,
                                          CFArrayRef patterns);
Boolean SCDynamicStoreSetDispatchQueue(SCDynamicStoreRef store, dispatch_queue_s* queue);
CFPropertyListRef SCDynamicStoreCopyValue(SCDynamicStoreRef store, CFStringRef key);

// SCNetworkReachability.h: whether an address can be reached with the current configuration.
// NOLINTNEXTLINE(bugprone-reserved-identifier): Apple's name
using SCNetworkReachabilityRef = const struct __SCNetworkReachability*;
using SCNetworkReachabilityFlags = UInt32;
struct SCNetworkReachabilityContext {
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
};
using SCNetworkReachabilityCallBack = void (*)(SCNetworkReachabilityRef target,
                                               SCNetworkReachabilityFlags flags, void* info);

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(CFAllocatorRef allocator,
                                                                const struct sockaddr* address);
Boolean SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target,
                                      SCNetworkReachabilityFlags* flags);
Boolean SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef target,
                                         SCNetworkReachabilityCallBack callout,
                                         SCNetworkReachabilityContext* context);
Boolean SCNetworkReachabilitySetDispatchQueue(SCNetworkReachabilityRef target,
                                              dispatch_queue_s* queue);

enum : SCNetworkReachabilityFlags {
  kSCNetworkReachabilityFlagsTransientConnection = 1U << 0,
  kSCNetworkReachabilityFlagsReachable = 1U << 1,
  kSCNetworkReachabilityFlagsConnectionRequired = 1U << 2,
  kSCNetworkReachabilityFlagsConnectionOnTraffic = 1U << 3,
  kSCNetworkReachabilityFlagsInterventionRequired = 1U << 4,
  kSCNetworkReachabilityFlagsConnectionOnDemand = 1U << 5,
  kSCNetworkReachabilityFlagsIsLocalAddress = 1U << 16,
  kSCNetworkReachabilityFlagsIsDirect = 1U << 17,
};

}  // extern "C"
