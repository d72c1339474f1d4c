"""Controls of the program as its accessibility tree (AT-SPI) shows them: found
by role and accessible name, read back by their states, values, texts and
on-screen extents.

pyatspi is imported only once the session's environment names its buses: it
connects when it is imported and keeps that connection for the life of the
process, so a process runs one session (WindowTestCase runs each test in a
process of its own).
"""


# Qt reports extents in device-independent pixels; the screen has this many
# pixels to one of those (the program's QT_SCALE_FACTOR; set by the session).
device_pixel_ratio = 1.0


def _atspi():
    import pyatspi  # noqa: deferred on purpose, see the module comment
    return pyatspi


class Control:
    """One element of the accessibility tree. Every property asks the program
    anew; nothing is cached on this side."""

    def __init__(self, accessible):
        self.accessible = accessible

    def __repr__(self):
        try:
            return f"<{self.role} {self.name!r} {self.extents}>"
        except Exception:  # the element went away
            return "<gone>"

    def __eq__(self, other):
        return isinstance(other, Control) and self.path == other.path

    def __hash__(self):
        return hash(self.path)

    @property
    def path(self):
        """The element's identity in its application: (bus name, object path)."""
        a = self.accessible
        return (a.get_bus_name(), a.get_path()) if hasattr(a, "get_bus_name") else id(a)

    @property
    def name(self):
        return self.accessible.name or ""

    @property
    def description(self):
        return self.accessible.description or ""

    @property
    def role(self):
        """The role's name as AT-SPI spells it: "push button", "check box",
        "label", "frame", "dialog", "list item", "progress bar" ..."""
        return self.accessible.getRoleName()

    @property
    def states(self):
        """The state names: "enabled", "showing", "focused", "checked",
        "selected" ..."""
        pyatspi = _atspi()
        return {pyatspi.stateToString(s) for s in self.accessible.getState().getStates()}

    @property
    def enabled(self):
        return "enabled" in self.states

    @property
    def showing(self):
        return "showing" in self.states

    @property
    def focused(self):
        return "focused" in self.states

    @property
    def checked(self):
        return "checked" in self.states

    @property
    def selected(self):
        return "selected" in self.states

    @property
    def extents(self):
        """(x, y, width, height) on the screen, in screen pixels."""
        pyatspi = _atspi()
        e = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        r = device_pixel_ratio
        if r == 1.0:
            return (e.x, e.y, e.width, e.height)
        return (round(e.x * r), round(e.y * r), round(e.width * r), round(e.height * r))

    @property
    def center(self):
        x, y, w, h = self.extents
        return (x + w / 2, y + h / 2)

    @property
    def value(self):
        """The current value of a value element (a progress bar), or None."""
        try:
            return self.accessible.queryValue().currentValue
        except NotImplementedError:
            return None

    @property
    def actions(self):
        """The names of the element's actions (a button's press, a slider's
        increase and decrease)."""
        try:
            a = self.accessible.queryAction()
            return [a.getName(i) for i in range(a.nActions)]
        except NotImplementedError:
            return []

    def do_action(self, name):
        """Performs the action of this name, as assistive technology does."""
        a = self.accessible.queryAction()
        for i in range(a.nActions):
            if a.getName(i) == name:
                return a.doAction(i)
        raise AssertionError(f"{self} has no action {name!r} (it has {self.actions})")

    @property
    def text(self):
        """The text of a text element (a label, a line edit), else the name."""
        try:
            t = self.accessible.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            return self.name

    @property
    def children(self):
        return [Control(c) for c in self.accessible if c is not None]

    @property
    def parent(self):
        p = self.accessible.parent
        return Control(p) if p is not None else None

    def window(self):
        """The top-level element (frame, dialog, window) that holds this one."""
        node = self
        while True:
            parent = node.parent
            if parent is None or parent.role == "application":
                return node
            node = parent

    def descendants(self, showing_only=False):
        """Every element below this one, depth first; with `showing_only`, the
        showing ones (a hidden element's children are hidden too)."""
        out = []
        stack = list(reversed(self.children))
        while stack:
            node = stack.pop()
            try:
                if showing_only and not node.showing:
                    continue
                out.append(node)
                stack.extend(reversed(node.children))
            except Exception:  # the element went away while we walked
                pass
        return out

    def find_all(self, name=None, role=None, showing=None, predicate=None):
        """The descendants that match: `name` exactly (or a callable on the name),
        `role` exactly, `showing` when given, and `predicate` when given."""
        found = []
        for node in self.descendants(showing_only=bool(showing)):
            try:
                if role is not None and node.role != role:
                    continue
                if name is not None:
                    if callable(name):
                        if not name(node.name):
                            continue
                    elif node.name != name:
                        continue
                if showing is not None and node.showing != showing:
                    continue
                if predicate is not None and not predicate(node):
                    continue
            except Exception:  # the element went away
                continue
            found.append(node)
        return found

    def dump(self, depth=0):
        """The subtree as indented text, for failure reports."""
        lines = []
        try:
            try:
                extents = self.extents
            except Exception:  # no on-screen component (the application)
                extents = None
            lines.append("  " * depth + f"{self.role} {self.name!r} {extents} {sorted(self.states)}")
            for child in self.children:
                lines.append(child.dump(depth + 1))
        except Exception as error:
            lines.append("  " * depth + f"<gone: {error}>")
        return "\n".join(lines)


def applications():
    """The applications on the accessibility bus."""
    pyatspi = _atspi()
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for app in desktop:
        if app is None:
            continue
        # Ask the program every time: states and children change under us.
        # Roles and interfaces never change; everything else is asked anew.
        try:
            app.set_cache_mask(pyatspi.Atspi.Cache.ROLE | pyatspi.Atspi.Cache.INTERFACES)
        except Exception:
            pass
        out.append(Control(app))
    return out


def pump_events():
    """Lets the accessibility library handle what the program announced."""
    pyatspi = _atspi()
    context = pyatspi.Atspi.get_main_context() if hasattr(pyatspi.Atspi, "get_main_context") else None
    from gi.repository import GLib
    context = context or GLib.MainContext.default()
    while context.pending():
        context.iteration(False)
