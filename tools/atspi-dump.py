#!/usr/bin/python3
# Walks the accessibility tree of the Mosspost window over AT-SPI and prints what a screen reader hears.
import sys, pyatspi

def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and 'mosspost' in (a.name or '').lower():
            return a
    return None

def labelled(acc):
    try:
        for r in acc.getRelationSet():
            if r.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                return r.getTarget(0).name
    except Exception:
        pass
    return ''

def walk(acc, depth, out):
    try:
        states = acc.getState()
    except Exception:
        return
    showing = states.contains(pyatspi.STATE_SHOWING)
    if not showing and depth > 2:
        return
    focusable = states.contains(pyatspi.STATE_FOCUSABLE)
    role = acc.getRoleName()
    if focusable or role in ('list item', 'label', 'table cell', 'alert', 'dialog'):
        mark = '*' if states.contains(pyatspi.STATE_FOCUSED) else ' '
        out.append('%s%s[%s] name=%r label=%r desc=%r' % (mark, '  ' * depth, role, acc.name, labelled(acc), acc.description))
    for i in range(min(acc.childCount, 60)):
        walk(acc.getChildAtIndex(i), depth + 1, out)

a = app()
if a is None:
    print('no mosspost application on the bus'); sys.exit(1)
out = []
walk(a, 0, out)
print('\n'.join(out))
