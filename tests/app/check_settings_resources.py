#!/usr/bin/python3
"""Checks the settings files of the application bundle (the resources folder given as the argument):
their forms, every item name once, the names the application uses, the keywords that hide items, the
Button items and the actions. Prints one line per fault and exits 1 when there is any."""

import plistlib
import re
import sys

RULES = {"iPad", "iPhone", "NotLoggedIn", "HasGroupLogin", "NoGroupLogin", "HasAccount", "NoAccount",
         "HasValidAccount", "AccountLogin", "GroupLogin"}
KINDS = {"Text", "Password", "Subsection", "Paragraph", "Segmented", "Options", "Button", "URL"}
ACTIONS = {"settingsLogin", "settingsManage", "loginTypeChanged"}
SECTION_KEYS = {"Name", "DisplayName", "Footer", "Visibility", "Items"}
ITEM_KEYS = {"Name", "DisplayName", "Type", "Value", "Values", "ReadOnly", "Visibility", "Info"}
INFO_KEYS = {"Action", "URL", "title", "back"}
NAMES = ["Email", "Password", "Group ID", "Group Password", "Login Via", "Logged In", "LoggedInLastTime",
         "LoggedInBefore", "Version", "UID"]

faults = []


def fault(text):
    faults.append(text)


def check_sections(sections, where, items_out, hidden_out, hidden=False, top=True):
    if not isinstance(sections, list):
        fault(f"{where}: the sections are not an array")
        return
    for section in sections:
        if not isinstance(section, dict) or not isinstance(section.get("Name"), str):
            fault(f"{where}: a section without a string Name")
            continue
        name = section["Name"]
        for key in section:
            if key not in SECTION_KEYS:
                fault(f"{where}/{name}: unknown key {key}")
        for key in ("DisplayName", "Footer", "Visibility"):
            if key in section and not isinstance(section[key], str):
                fault(f"{where}/{name}: {key} is not a string")
        section_hidden = hidden or ("Visibility" in section and section["Visibility"] not in RULES)
        if not isinstance(section.get("Items"), list):
            fault(f"{where}/{name}: Items is not an array")
            continue
        for item in section["Items"]:
            check_item(item, f"{where}/{name}", items_out, hidden_out, section_hidden, top)


def check_item(item, where, items_out, hidden_out, hidden, top):
    if not isinstance(item, dict) or not isinstance(item.get("Name"), str):
        fault(f"{where}: an item without a string Name")
        return
    name = item["Name"]
    here = f"{where}/{name}"
    for key in item:
        if key not in ITEM_KEYS:
            fault(f"{here}: unknown key {key}")
    for key in ("DisplayName", "Type", "ReadOnly", "Visibility"):
        if key in item and not isinstance(item[key], str):
            fault(f"{here}: {key} is not a string")
    kind = item.get("Type", "Text")
    if kind not in KINDS:
        fault(f"{here}: unknown kind {kind}")
    items_out.append((name, item, top))
    if hidden or ("Visibility" in item and item["Visibility"] not in RULES):
        hidden_out.add(name)
    value = item.get("Value")
    if kind == "Subsection":
        check_sections(value, here, items_out, hidden_out, hidden, top=False)
    elif value is not None and not isinstance(value, str):
        fault(f"{here}: the value is not a string")
    if kind in ("Segmented", "Options"):
        values = item.get("Values")
        if not isinstance(values, list) or not values or not all(isinstance(v, str) for v in values):
            fault(f"{here}: Values is not a list of strings")
        elif value not in values:
            fault(f"{here}: the value is not one of its Values")
    elif "Values" in item:
        fault(f"{here}: Values on a {kind} item")
    info = item.get("Info", {})
    if not isinstance(info, dict):
        fault(f"{here}: Info is not a dictionary")
        info = {}
    for key, entry in info.items():
        if key not in INFO_KEYS or not isinstance(entry, str):
            fault(f"{here}: Info {key} is unknown or not a string")
    if "Action" in info and info["Action"] not in ACTIONS:
        fault(f"{here}: action {info['Action']} is not one of {sorted(ACTIONS)}")
    if kind == "Button" and item.get("DisplayName", name) != name:
        fault(f"{here}: a Button's DisplayName differs from its Name (a press looks the item up by its title)")


def load(path):
    try:
        with open(path, "rb") as f:
            return plistlib.load(f)
    except Exception as error:  # noqa: BLE001 - any parse failure is a fault to report
        fault(f"{path}: not a property list ({error})")
        return None


def main():
    resources = sys.argv[1]
    info = load(f"{resources}/Info.plist") or {}
    build = info.get("CFBundleVersion")
    if not isinstance(build, str) or not isinstance(info.get("CFBundleShortVersionString"), str):
        fault("Info.plist: CFBundleVersion or CFBundleShortVersionString missing")
    else:
        lead = re.match(r"\s*[+-]?\d+", build)
        number = int(lead.group(0)) if lead else 0
        if number in (0, 36):
            fault(f"Info.plist: CFBundleVersion {build!r} leads with {number}: every load would migrate again")

    settings = load(f"{resources}/Settings.plist")
    items, hidden = [], set()
    if settings is not None:
        if not isinstance(settings, dict) or not isinstance(settings.get("Version"), int):
            fault("Settings.plist: not a dictionary with an integer Version")
        else:
            check_sections(settings.get("Settings"), "Settings.plist", items, hidden)
    names = [name for name, _, _ in items]
    for name in sorted(set(names)):
        if names.count(name) > 1:
            fault(f"Settings.plist: the name {name!r} is used {names.count(name)} times")
    by_name = {name: (item, top) for name, item, top in items}
    for name in NAMES:
        if name not in by_name:
            fault(f"Settings.plist: no item {name!r}")
    if all(name in by_name for name in NAMES):
        for name in ("Email", "Password", "Group ID", "Group Password"):
            if by_name[name][0].get("Value") != "":
                fault(f"Settings.plist: {name!r} does not default to an empty string")
        for name in ("Password", "Group Password"):
            if by_name[name][0].get("Type") != "Password":
                fault(f"Settings.plist: {name!r} is not of the kind Password")
        for name in ("Logged In", "LoggedInLastTime", "LoggedInBefore"):
            if by_name[name][0].get("Value") != "False":
                fault(f"Settings.plist: {name!r} does not default to False")
            if name not in hidden:
                fault(f"Settings.plist: {name!r} is not hidden by a keyword that no rule matches")
        for name in ("Version", "UID"):
            if by_name[name][0].get("ReadOnly") != "True":
                fault(f"Settings.plist: {name!r} is not read-only")
        if not by_name["UID"][1]:
            fault("Settings.plist: 'UID' is inside a Subsection, where no computed value reaches it")
        login = by_name["Login Via"][0]
        if login.get("Type") != "Segmented" or not {"Account", "Group"} <= set(login.get("Values", [])) \
                or len(login.get("Values", [])) < 3:
            fault("Settings.plist: 'Login Via' is not a Segmented item over Account, Group and a device value")
        if login.get("Value") == "Account":
            fault("Settings.plist: 'Login Via' defaults to Account")
        if login.get("Info", {}).get("Action") != "loginTypeChanged":
            fault("Settings.plist: 'Login Via' does not run loginTypeChanged")
    buttons = {item.get("Info", {}).get("Action"): item for _, item, _ in items if item.get("Type") == "Button"}
    for action, keyword in (("settingsLogin", "NotLoggedIn"), ("settingsManage", "HasAccount")):
        if action not in buttons:
            fault(f"Settings.plist: no Button runs {action}")
        elif buttons[action].get("Visibility") != keyword:
            fault(f"Settings.plist: the {action} Button is not shown by {keyword}")

    old = load(f"{resources}/OldSettings.plist")
    if old is not None:
        old_items = []
        check_sections(old, "OldSettings.plist", old_items, set())
        for name, _, _ in old_items:
            if name not in by_name:
                fault(f"OldSettings.plist: {name!r} is not a current setting")

    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
