# SPDX-License-Identifier: GPL-3.0-or-later
# What a screen reader hears: the editor's accessibility tree (AT-SPI, as
# Orca reads it) in English and in Italian. Each selector is named after the
# label beside it and is labelled by it; the codeplug name field has a name;
# the About box's web address is a link that can take the focus and be
# followed.

import xsession
from xsession import Controls, Failure, extents, wait_for

LABELS = {
    0: ["Top Button (short press)", "Bottom Button (short press)",
        "Top Button (long press)", "Bottom Button (long press)"],
    1: ["Pulsante Alto (pressione breve)", "Pulsante Basso (pressione breve)",
        "Pulsante Alto (pressione lunga)", "Pulsante Basso (pressione lunga)"],
}
LANGUAGE_NAMES = {0: "English", 1: "Italian"}
WEB_ADDRESS = "quorvel.example.org/kelvara"


def same(a, b):
    return a.name == b.name and repr(extents(a)) == repr(extents(b))


def labelled_by(accessible):
    import pyatspi

    targets = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return targets


def open_about_box(editor, window):
    """Chooses "?" > "Info..." through the menu item's own action, as a
    screen reader user's tools do."""
    import pyatspi

    items = [o for o in xsession.descendants(window) if o.getRole() == pyatspi.ROLE_MENU_ITEM and
             (o.name or "").startswith("Info")]
    if not items:
        raise Failure("no \"Info...\" item in the menus")
    action = items[0].queryAction()
    action.doAction(0)

    def about():
        app = window.parent
        for i in range(app.childCount):
            box = app.getChildAtIndex(i)
            if box is not None and not same(box, window) and any(
                    WEB_ADDRESS in (o.name or "") or o.getRole() == pyatspi.ROLE_LINK
                    for o in xsession.descendants(box)):
                return box
        return None

    return wait_for(about, "the About box in the accessibility tree")


def check_language(session, args, checks, language):
    import pyatspi

    tongue = LANGUAGE_NAMES[language]
    session.write_editor_settings(language)
    editor = session.start_editor(args.editor)
    window = editor.accessible()
    controls = wait_for(lambda: Controls(window), "the editor's controls")
    for label, selector, expected in zip(controls.labels, controls.selectors, LABELS[language]):
        checks.check((label.name or "").strip() == expected,
                     f"{tongue}: label reads {label.name!r}, expected {expected!r}")
        checks.check((selector.name or "").strip() == expected,
                     f"{tongue}: the selector beside {expected!r} is named {selector.name!r}")
        checks.check(any(same(target, label) for target in labelled_by(selector)),
                     f"{tongue}: the selector beside {expected!r} is not labelled by that label "
                     f"(labelled by {[t.name for t in labelled_by(selector)]})")
    checks.check((controls.name_field.name or "").strip() != "",
                 f"{tongue}: the codeplug name field has no accessible name")

    about = open_about_box(editor, window)
    address = [o for o in xsession.descendants(about)
               if WEB_ADDRESS in (o.name or "") or o.getRole() == pyatspi.ROLE_LINK]
    checks.check(address and address[0].getState().contains(pyatspi.STATE_FOCUSABLE),
                 f"{tongue}: the About box's web address cannot take the focus "
                 f"(role {address[0].getRoleName() if address else None}, states "
                 f"{[pyatspi.stateToString(s) for s in address[0].getState().getStates()] if address else None})")
    if address:
        link = address[0]
        action = link.queryAction() if "Action" in pyatspi.listInterfaces(link) else None
        names = [action.getName(i) for i in range(action.nActions)] if action else []
        checks.check(link.getRole() == pyatspi.ROLE_LINK and WEB_ADDRESS in (link.name or "")
                     and "press" in [n.lower() for n in names],
                     f"{tongue}: the About box's web address is not a link named by its address "
                     f"that can be followed (role {link.getRoleName()}, name {link.name!r}, "
                     f"actions {names})")
    editor.stop()


def run(checks):
    args = xsession.parse_args()
    xsession.need_accessibility()
    with xsession.Session("atspi") as session:
        session.start_display()
        session.start_accessibility()
        for language in (0, 1):
            check_language(session, args, checks, language)


if __name__ == "__main__":
    xsession.main(run)
