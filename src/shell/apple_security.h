// The part of the Security framework that the keychain backend uses, declared here as Apple
// documents it (SecItem.h, SecBase.h), so that the backend compiles without Apple's SDK and joins
// the macOS cross-compile check; Core Foundation's part is in shell/apple_core_foundation.h. The
// program links them from the system's frameworks (scripts/macos/stubs/: Security and
// CoreFoundation, by their install names).
#pragma once

#include "shell/apple_core_foundation.h"

extern "C" {

// Security.framework: keychain items.
extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassGenericPassword;
extern const CFStringRef kSecAttrService;
extern const CFStringRef kSecAttrAccount;
extern const CFStringRef kSecAttrLabel;
extern const CFStringRef kSecValueData;
extern const CFStringRef kSecReturnData;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitOne;

OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef* result);
OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef* result);
OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate);
OSStatus SecItemDelete(CFDictionaryRef query);
CFStringRef SecCopyErrorMessageString(OSStatus status, void* reserved);

// Result codes (SecBase.h, MacErrors.h).
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUserCanceled = -128;
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;

}  // extern "C"
