// Counter: a menu-bar item that counts its clicks; a right click pops up a menu.
// The clicks live in the script's properties (written back into this file at quit), the number
// of launches in the store (saved in the user defaults because of "saveDict"), and a timer
// keeps the tool tip showing how long the counter has been running.

var properties = { clicks: 0 };
var startedAt = Date.now();

function title() {
  return "Clicks: " + properties.clicks;
}

function doInit() {
  var launches = Kestrune.send("Dict", "GetV", ["counter", "launches", 0]) + 1;
  Kestrune.send("Dict", "SetV", ["counter", "launches", launches]);
  Kestrune.send("Debu", "gLog", "Counter launch " + launches + ", " + properties.clicks + " clicks so far");
  return {
    saveDict: 1,
    menuBarItemTitle: title(),
    menuBarItemToolTip: "Launch " + launches,
    doAfterSec: { handler: "tick", sec: 1 },
  };
}

function doClickMenuBarItem() {
  properties.clicks += 1;
  return { menuBarItemTitle: title() };
}

// A right click pops up a menu; the host adds launch at login, its version and Quit to it.
function doRightClickMenuBarItem() {
  return {
    autoAddQuitMenuItem: 1,
    autoAddVersionMenuItem: 1,
    autoAddLaunchAutomaticallyOnLoginMenuItem: 1,
    popUpMenuItemList: [
      "Reset clicks", "---tag 1",
      "Add", "---submenu",
        "Ten", "---tag 10",
        "Hundred", "---tag 100",
      "---end submenu",
      "---separatorItem",
      "Clicks so far", "---html <b>" + properties.clicks + "</b> clicks so far", "---disable",
    ],
  };
}

function doSelectMenuItem(itemTitle, tag) {
  if (tag === 1) properties.clicks = 0;
  if (tag === 10 || tag === 100) properties.clicks += tag;
  return { menuBarItemTitle: title() };
}

function doAfterSecTick() {
  var seconds = Math.round((Date.now() - startedAt) / 1000);
  return {
    menuBarItemToolTip: "Counting for " + seconds + " s",
    doAfterSec: { handler: "tick", sec: 1 },
  };
}

function doOpenURL(url) {
  var match = Kestrune.send("Text", "Regx", ["stringbymatching", "^counter://add/([0-9]+)$", url, 1]);
  if (typeof match === "string") properties.clicks += parseInt(match, 10);
  return { menuBarItemTitle: title() };
}
