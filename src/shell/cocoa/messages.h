// Every class the Cocoa shell uses, every message it sends, every method it implements and the
// frameworks' constants it reads, each listed once with the types Apple documents for it
// (AppKit, Foundation, WebKit). A message's C++ name is its selector with each colon but the last
// written as an underscore, so the name says exactly what is sent; scripts/check_macos_app.sh
// checks that, and that no message is sent any other way.
#pragma once

#include "shell/cocoa/runtime.h"

// The frameworks' exported constants (NSString * const), linked by name.
extern "C" {
extern const orvyn::cocoa::Id NSWorkspaceWillSleepNotification;  // AppKit
extern const orvyn::cocoa::Id NSWorkspaceDidWakeNotification;    // AppKit
extern const orvyn::cocoa::Id WKWebsiteDataTypeMemoryCache;      // WebKit
}

namespace orvyn::cocoa {

namespace cls {
inline constinit const ClassRef NSObject{"NSObject"};
inline constinit const ClassRef NSString{"NSString"};
inline constinit const ClassRef NSNumber{"NSNumber"};
inline constinit const ClassRef NSData{"NSData"};
inline constinit const ClassRef NSMutableDictionary{"NSMutableDictionary"};
inline constinit const ClassRef NSError{"NSError"};
inline constinit const ClassRef NSURL{"NSURL"};
inline constinit const ClassRef NSURLRequest{"NSURLRequest"};
inline constinit const ClassRef NSHTTPURLResponse{"NSHTTPURLResponse"};
inline constinit const ClassRef NSSet{"NSSet"};
inline constinit const ClassRef NSDate{"NSDate"};
inline constinit const ClassRef NSApplication{"NSApplication"};
inline constinit const ClassRef NSMenu{"NSMenu"};
inline constinit const ClassRef NSMenuItem{"NSMenuItem"};
inline constinit const ClassRef NSWindow{"NSWindow"};
inline constinit const ClassRef NSColor{"NSColor"};
inline constinit const ClassRef NSImage{"NSImage"};
inline constinit const ClassRef NSStatusBar{"NSStatusBar"};
inline constinit const ClassRef NSWorkspace{"NSWorkspace"};
inline constinit const ClassRef WKWebView{"WKWebView"};
inline constinit const ClassRef WKWebViewConfiguration{"WKWebViewConfiguration"};
inline constinit const ClassRef WKUserScript{"WKUserScript"};
inline constinit const ClassRef WKContentWorld{"WKContentWorld"};
}  // namespace cls

namespace msg {
// NSObject
inline constinit const Message<Id()> alloc{"alloc"};
inline constinit const Message<Id()> init{"init"};
inline constinit const Message<Id()> retain{"retain"};
inline constinit const Message<void()> release{"release"};
inline constinit const Message<Id()> autorelease{"autorelease"};
inline constinit const Message<Bool(Class)> isKindOfClass{"isKindOfClass:"};
inline constinit const Message<Bool(Sel)> respondsToSelector{"respondsToSelector:"};
inline constinit const Message<void(Id, Id)> setValue_forKey{"setValue:forKey:"};

// Foundation
inline constinit const Message<Id(const void*, NSUInteger, NSUInteger)>
    initWithBytes_length_encoding{"initWithBytes:length:encoding:"};
inline constinit const Message<const char*()> UTF8String{"UTF8String"};
inline constinit const Message<NSUInteger(NSUInteger)> lengthOfBytesUsingEncoding{
    "lengthOfBytesUsingEncoding:"};
inline constinit const Message<Id(Bool)> numberWithBool{"numberWithBool:"};
inline constinit const Message<Id(const void*, NSUInteger)> dataWithBytes_length{
    "dataWithBytes:length:"};
inline constinit const Message<Id()> dictionary{"dictionary"};
inline constinit const Message<void(Id, Id)> setObject_forKey{"setObject:forKey:"};
inline constinit const Message<Id(Id, NSInteger, Id)> errorWithDomain_code_userInfo{
    "errorWithDomain:code:userInfo:"};
inline constinit const Message<Id(Id)> URLWithString{"URLWithString:"};
inline constinit const Message<Id()> absoluteString{"absoluteString"};
inline constinit const Message<Id(Id)> requestWithURL{"requestWithURL:"};
inline constinit const Message<Id()> URL{"URL"};
inline constinit const Message<Id(Id, NSInteger, Id, Id)>
    initWithURL_statusCode_HTTPVersion_headerFields{
        "initWithURL:statusCode:HTTPVersion:headerFields:"};
inline constinit const Message<Id(Id)> setWithObject{"setWithObject:"};
inline constinit const Message<Id()> distantPast{"distantPast"};
inline constinit const Message<void(Id, Sel, Id, Id)> addObserver_selector_name_object{
    "addObserver:selector:name:object:"};

// NSWorkspace
inline constinit const Message<Id()> sharedWorkspace{"sharedWorkspace"};
inline constinit const Message<Id()> notificationCenter{"notificationCenter"};

// NSApplication
inline constinit const Message<Id()> sharedApplication{"sharedApplication"};
inline constinit const Message<Bool(NSInteger)> setActivationPolicy{"setActivationPolicy:"};
inline constinit const Message<void(Id)> setDelegate{"setDelegate:"};
inline constinit const Message<void(Id)> setMainMenu{"setMainMenu:"};
inline constinit const Message<void(Id)> setServicesMenu{"setServicesMenu:"};
inline constinit const Message<void(Id)> setWindowsMenu{"setWindowsMenu:"};
inline constinit const Message<void()> run{"run"};
inline constinit const Message<void(Id)> terminate{"terminate:"};
inline constinit const Message<void(Bool)> replyToApplicationShouldTerminate{
    "replyToApplicationShouldTerminate:"};
inline constinit const Message<void(Bool)> activateIgnoringOtherApps{"activateIgnoringOtherApps:"};
inline constinit const Message<Bool()> isHidden{"isHidden"};
inline constinit const Message<void(Id)> unhide{"unhide:"};
inline constinit const Message<Id()> currentEvent{"currentEvent"};

// NSEvent
inline constinit const Message<NSUInteger()> type{"type"};
inline constinit const Message<NSUInteger()> modifierFlags{"modifierFlags"};

// NSMenu, NSMenuItem
inline constinit const Message<Id(Id)> initWithTitle{"initWithTitle:"};
inline constinit const Message<void(Id)> addItem{"addItem:"};
inline constinit const Message<Id(Id, Sel, Id)> initWithTitle_action_keyEquivalent{
    "initWithTitle:action:keyEquivalent:"};
inline constinit const Message<Id()> separatorItem{"separatorItem"};
inline constinit const Message<void(Id)> setSubmenu{"setSubmenu:"};
inline constinit const Message<void(NSUInteger)> setKeyEquivalentModifierMask{
    "setKeyEquivalentModifierMask:"};
inline constinit const Message<void(Id)> setTarget{"setTarget:"};
inline constinit const Message<void(NSInteger)> setTag{"setTag:"};
inline constinit const Message<NSInteger()> tag{"tag"};
inline constinit const Message<void(NSInteger)> setState{"setState:"};

// NSWindow
inline constinit const Message<void(Bool)> setAllowsAutomaticWindowTabbing{
    "setAllowsAutomaticWindowTabbing:"};
inline constinit const Message<Id(CGRect, NSUInteger, NSUInteger, Bool)>
    initWithContentRect_styleMask_backing_defer{"initWithContentRect:styleMask:backing:defer:"};
inline constinit const Message<void(Id)> setTitle{"setTitle:"};
inline constinit const Message<void(CGSize)> setContentMinSize{"setContentMinSize:"};
inline constinit const Message<void(Id)> setBackgroundColor{"setBackgroundColor:"};
inline constinit const Message<void(Bool)> setReleasedWhenClosed{"setReleasedWhenClosed:"};
inline constinit const Message<void()> center{"center"};
inline constinit const Message<void(Id)> setContentView{"setContentView:"};
inline constinit const Message<void(Id)> makeKeyAndOrderFront{"makeKeyAndOrderFront:"};
inline constinit const Message<void()> makeKeyWindow{"makeKeyWindow"};
inline constinit const Message<void(Id)> orderOut{"orderOut:"};
inline constinit const Message<Bool()> isVisible{"isVisible"};
inline constinit const Message<Bool()> isMiniaturized{"isMiniaturized"};
inline constinit const Message<Id(CGFloat, CGFloat, CGFloat, CGFloat)>
    colorWithSRGBRed_green_blue_alpha{"colorWithSRGBRed:green:blue:alpha:"};

// NSImage, NSStatusBar, NSStatusItem, NSStatusBarButton
inline constinit const Message<Id(Id)> initWithData{"initWithData:"};
inline constinit const Message<void(CGSize)> setSize{"setSize:"};
inline constinit const Message<void(Bool)> setTemplate{"setTemplate:"};
inline constinit const Message<Id()> systemStatusBar{"systemStatusBar"};
inline constinit const Message<Id(CGFloat)> statusItemWithLength{"statusItemWithLength:"};
inline constinit const Message<Id()> button{"button"};
inline constinit const Message<void(Id)> setMenu{"setMenu:"};
inline constinit const Message<void(Id)> setImage{"setImage:"};
inline constinit const Message<void(Id)> setToolTip{"setToolTip:"};
inline constinit const Message<void(Sel)> setAction{"setAction:"};
inline constinit const Message<NSInteger(unsigned long long)> sendActionOn{"sendActionOn:"};
inline constinit const Message<void(Id)> performClick{"performClick:"};

// WebKit
inline constinit const Message<void(Id, Id)> setURLSchemeHandler_forURLScheme{
    "setURLSchemeHandler:forURLScheme:"};
inline constinit const Message<Id()> userContentController{"userContentController"};
inline constinit const Message<Id()> preferences{"preferences"};
inline constinit const Message<void(Bool)> setJavaScriptCanOpenWindowsAutomatically{
    "setJavaScriptCanOpenWindowsAutomatically:"};
inline constinit const Message<Id(Id, NSInteger, Bool)>
    initWithSource_injectionTime_forMainFrameOnly{"initWithSource:injectionTime:forMainFrameOnly:"};
inline constinit const Message<void(Id)> addUserScript{"addUserScript:"};
inline constinit const Message<void(Id, Id, Id)> addScriptMessageHandlerWithReply_contentWorld_name{
    "addScriptMessageHandlerWithReply:contentWorld:name:"};
inline constinit const Message<Id()> pageWorld{"pageWorld"};
inline constinit const Message<Id(CGRect, Id)> initWithFrame_configuration{
    "initWithFrame:configuration:"};
inline constinit const Message<void(Id)> setNavigationDelegate{"setNavigationDelegate:"};
inline constinit const Message<void(Id)> setUIDelegate{"setUIDelegate:"};
inline constinit const Message<Id(Id)> loadRequest{"loadRequest:"};
inline constinit const Message<Id()> reload{"reload"};
inline constinit const Message<Id()> request{"request"};
inline constinit const Message<void(Id)> didReceiveResponse{"didReceiveResponse:"};
inline constinit const Message<void(Id)> didReceiveData{"didReceiveData:"};
inline constinit const Message<void()> didFinish{"didFinish"};
inline constinit const Message<void(Id)> didFailWithError{"didFailWithError:"};
inline constinit const Message<Id()> body{"body"};
inline constinit const Message<Id()> frameInfo{"frameInfo"};
inline constinit const Message<Bool()> isMainFrame{"isMainFrame"};
inline constinit const Message<Id()> configuration{"configuration"};
inline constinit const Message<Id()> websiteDataStore{"websiteDataStore"};
// completionHandler is void (^)(void), not nil
inline constinit const Message<void(Id, Id, Block)>
    removeDataOfTypes_modifiedSince_completionHandler{
        "removeDataOfTypes:modifiedSince:completionHandler:"};
}  // namespace msg

// The methods of the shell's own classes: delegates' answers and actions.
namespace method {
// NSApplicationDelegate
inline constinit const Method<void(Id)> applicationDidFinishLaunching{
    "applicationDidFinishLaunching:"};
inline constinit const Method<NSUInteger(Id)> applicationShouldTerminate{
    "applicationShouldTerminate:"};
inline constinit const Method<Bool(Id, Bool)> applicationShouldHandleReopen_hasVisibleWindows{
    "applicationShouldHandleReopen:hasVisibleWindows:"};
inline constinit const Method<Bool(Id)> applicationShouldTerminateAfterLastWindowClosed{
    "applicationShouldTerminateAfterLastWindowClosed:"};
// NSWindowDelegate
inline constinit const Method<Bool(Id)> windowShouldClose{"windowShouldClose:"};
// The workspace's notifications (the shell's own selectors), with the NSNotification
inline constinit const Method<void(Id)> workspaceWillSleep{"workspaceWillSleep:"};
inline constinit const Method<void(Id)> workspaceDidWake{"workspaceDidWake:"};
// The tray's actions (the shell's own selectors)
inline constinit const Method<void(Id)> trayItemChosen{"trayItemChosen:"};
inline constinit const Method<void(Id)> statusItemClicked{"statusItemClicked:"};
// WKURLSchemeHandler
inline constinit const Method<void(Id, Id)> webView_startURLSchemeTask{
    "webView:startURLSchemeTask:"};
inline constinit const Method<void(Id, Id)> webView_stopURLSchemeTask{"webView:stopURLSchemeTask:"};
// WKScriptMessageHandlerWithReply: replyHandler is void (^)(id reply, NSString* errorMessage)
inline constinit const Method<void(Id, Id, Block)>
    userContentController_didReceiveScriptMessage_replyHandler{
        "userContentController:didReceiveScriptMessage:replyHandler:"};
// WKNavigationDelegate: decisionHandler is void (^)(WKNavigationActionPolicy)
inline constinit const Method<void(Id, Id, Block)>
    webView_decidePolicyForNavigationAction_decisionHandler{
        "webView:decidePolicyForNavigationAction:decisionHandler:"};
inline constinit const Method<void(Id)> webViewWebContentProcessDidTerminate{
    "webViewWebContentProcessDidTerminate:"};
// WKUIDelegate
inline constinit const Method<Id(Id, Id, Id, Id)>
    webView_createWebViewWithConfiguration_forNavigationAction_windowFeatures{
        "webView:createWebViewWithConfiguration:forNavigationAction:windowFeatures:"};
}  // namespace method

// Apple's constants of the types above.
inline constexpr NSInteger NSApplicationActivationPolicyRegular = 0;
inline constexpr NSUInteger NSTerminateNow = 1;
inline constexpr NSUInteger NSTerminateLater = 2;
inline constexpr NSUInteger NSWindowStyleMaskTitled = 1U << 0;
inline constexpr NSUInteger NSWindowStyleMaskClosable = 1U << 1;
inline constexpr NSUInteger NSWindowStyleMaskMiniaturizable = 1U << 2;
inline constexpr NSUInteger NSWindowStyleMaskResizable = 1U << 3;
inline constexpr NSUInteger NSBackingStoreBuffered = 2;
inline constexpr NSUInteger NSEventModifierFlagShift = 1UL << 17;
inline constexpr NSUInteger NSEventModifierFlagControl = 1UL << 18;
inline constexpr NSUInteger NSEventModifierFlagOption = 1UL << 19;
inline constexpr NSUInteger NSEventModifierFlagCommand = 1UL << 20;
inline constexpr NSUInteger NSEventTypeLeftMouseUp = 2;
inline constexpr NSUInteger NSEventTypeRightMouseUp = 4;
inline constexpr unsigned long long NSEventMaskLeftMouseUp = 1ULL << NSEventTypeLeftMouseUp;
inline constexpr unsigned long long NSEventMaskRightMouseUp = 1ULL << NSEventTypeRightMouseUp;
inline constexpr CGFloat NSVariableStatusItemLength = -1.0;
inline constexpr NSInteger NSControlStateValueOff = 0;
inline constexpr NSInteger NSControlStateValueOn = 1;
inline constexpr NSUInteger NSUTF8StringEncoding = 4;
inline constexpr NSInteger WKUserScriptInjectionTimeAtDocumentStart = 0;
inline constexpr NSInteger WKNavigationActionPolicyCancel = 0;
inline constexpr NSInteger WKNavigationActionPolicyAllow = 1;

}  // namespace orvyn::cocoa
