// The tray on macOS: an NSStatusItem in the menu bar with the host's menu. A primary click shows
// the window; the menu opens on a secondary click or a Control-click (shell/window_decisions.h).
#include <fmt/core.h>

#include <vector>

#include "shell/cocoa/messages.h"
#include "shell/shell.h"
#include "shell/window_decisions.h"

namespace orvyn::shell {
namespace {

using namespace orvyn::cocoa;  // NOLINT(google-build-using-namespace)

// The menu bar's icons are 18 points high.
constexpr CGFloat kIconPoints = 18.0;

class CocoaTray final : public Tray {
 public:
  explicit CocoaTray(TrayLayout layout) : layout_(std::move(layout)) {}

  Status set_checked(std::string_view id, bool checked) override {
    for (std::size_t i = 0; i < layout_.items.size(); ++i) {
      if (layout_.items[i].id == id && layout_.items[i].check) {
        msg::setState(items_[i], checked ? NSControlStateValueOn : NSControlStateValueOff);
        return Ok();
      }
    }
    return Err(fmt::format("no check item {}", id));
  }

  Status build();
  void chosen(Id item) const;
  void clicked();

 private:
  TrayLayout layout_;
  Id status_item_ = nullptr;
  Id menu_ = nullptr;
  std::vector<Id> items_;
};

CocoaTray* g_tray = nullptr;  // one tray per process, alive until it ends

void on_item_chosen(Id, Sel, Id item) {
  g_tray->chosen(item);
}

void on_status_item_clicked(Id, Sel, Id) {
  g_tray->clicked();
}

void CocoaTray::chosen(Id item) const {
  NSInteger index = msg::tag(item);
  if (index >= 0 && static_cast<std::size_t>(index) < layout_.items.size() && layout_.on_menu) {
    layout_.on_menu(layout_.items[static_cast<std::size_t>(index)].id);
  }
}

void CocoaTray::clicked() {
  Id event = msg::currentEvent(msg::sharedApplication(cls::NSApplication));
  TrayPointer pointer;
  if (event != nullptr) {
    NSUInteger type = msg::type(event);
    pointer.button = type == NSEventTypeLeftMouseUp    ? TrayPointer::Button::Primary
                     : type == NSEventTypeRightMouseUp ? TrayPointer::Button::Secondary
                                                       : TrayPointer::Button::Other;
    pointer.control = (msg::modifierFlags(event) & NSEventModifierFlagControl) != 0;
  }
  switch (classify_tray_click(pointer)) {
    case TrayClick::ShowWindow:
      if (layout_.on_primary_click) {
        layout_.on_primary_click();
      }
      break;
    case TrayClick::OpenMenu:
      // The menu is attached only while it is open, so that a primary click never opens it.
      msg::setMenu(status_item_, menu_);
      msg::performClick(msg::button(status_item_), nullptr);
      msg::setMenu(status_item_, nullptr);
      break;
    case TrayClick::Ignore:
      break;
  }
}

Status CocoaTray::build() {
  AutoreleasePool pool;
  if (layout_.icon_png.empty()) {
    return Err("the default window icon is missing");
  }
  Class target_class = make_class(cls::NSObject, "ORVYNTrayTarget", {}, [](Class c) {
    method::trayItemChosen.add(c, on_item_chosen);
    method::statusItemClicked.add(c, on_status_item_clicked);
  });
  Id target = msg::init(msg::alloc(reinterpret_cast<Id>(target_class)));  // NOLINT: kept

  menu_ = msg::initWithTitle(msg::alloc(cls::NSMenu), ns_string(""));
  if (menu_ == nullptr) {
    return Err("cannot create the tray menu");
  }
  for (std::size_t i = 0; i < layout_.items.size(); ++i) {
    const TrayItem& spec = layout_.items[i];
    Id item =
        msg::initWithTitle_action_keyEquivalent(msg::alloc(cls::NSMenuItem), ns_string(spec.label),
                                                method::trayItemChosen.sel(), ns_string(""));
    if (item == nullptr) {
      return Err(fmt::format("cannot create the tray item {}", spec.id));
    }
    msg::setTarget(item, target);
    msg::setTag(item, static_cast<NSInteger>(i));
    if (spec.check) {
      msg::setState(item, spec.checked ? NSControlStateValueOn : NSControlStateValueOff);
    }
    msg::addItem(menu_, item);
    items_.push_back(item);  // the menu and this list keep it
  }

  Id data =
      msg::dataWithBytes_length(cls::NSData, layout_.icon_png.data(), layout_.icon_png.size());
  Id image = msg::initWithData(msg::alloc(cls::NSImage), data);
  if (image == nullptr) {
    return Err("cannot read the tray icon");
  }
  msg::setSize(image, CGSize{kIconPoints, kIconPoints});
  msg::setTemplate(image, kNo);  // the icon's own colours, not the menu bar's monochrome

  Id bar = msg::systemStatusBar(cls::NSStatusBar);
  Id status_item = msg::statusItemWithLength(bar, NSVariableStatusItemLength);
  if (status_item == nullptr) {
    return Err("cannot create the tray icon");
  }
  status_item_ = msg::retain(status_item);  // the status bar drops an item nobody keeps
  Id button = msg::button(status_item_);
  msg::setImage(button, image);
  msg::release(image);
  msg::setToolTip(button, ns_string(layout_.tooltip));
  msg::setTarget(button, target);
  msg::setAction(button, method::statusItemClicked.sel());
  msg::sendActionOn(button, NSEventMaskLeftMouseUp | NSEventMaskRightMouseUp);
  return Ok();
}

}  // namespace

Result<std::shared_ptr<Tray>> create_tray(App&, TrayLayout layout) {
  auto tray = std::make_shared<CocoaTray>(std::move(layout));
  g_tray = tray.get();
  if (auto built = tray->build(); !built) {
    g_tray = nullptr;
    return std::move(built).take_error();
  }
  return std::shared_ptr<Tray>(tray);
}

}  // namespace orvyn::shell
