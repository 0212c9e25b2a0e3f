#!/usr/bin/python
# Copyright (c) the quillmarsh-toggle authors
# MIT License (see LICENSE in the source of quillmarsh-toggle)

"""Puts the anti-fence-jump measures of a game map on or off through the installed
quillmarsh-status and quillmarsh-set programs, which hold every rule of the map: this
module never writes the map itself."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: measures
short_description: Puts the anti-fence-jump measures of quillmarsh_r.bsp on or off
description:
  - Makes sure that the anti-fence-jump measures of the game map C(quillmarsh_r.bsp)
    in a maps folder are on, or off, with the programs C(quillmarsh-status) and
    C(quillmarsh-set) installed on the host.
  - It looks with C(quillmarsh-status) first, and runs C(quillmarsh-set) only where
    the switch stands the other way, so a map already as asked is never written.
  - In check mode it runs C(quillmarsh-set --dry-run) there instead, which writes
    nothing, so that a host whose real run would fail, as its map may not be written,
    fails in check mode too, with the same reason.
  - It reports C(changed) only where the map was written, or in check mode would be,
    and fails with the program's reason where the switch cannot be told or set.
  - It never writes the map itself; only a backup, where asked for, reads it.
version_added: "1.0.0"
author:
  - Brennick (@brennick)
requirements:
  - quillmarsh-status and quillmarsh-set of quillmarsh-toggle 1.00 or later, on the host
options:
  path:
    description:
      - The maps folder that holds C(quillmarsh_r.bsp).
    type: path
    required: true
  enabled:
    description:
      - Whether the measures must be on (C(true)) or off (C(false)).
      - A boolean, not a state of on or off, as YAML reads a bare C(on) and C(off)
        as booleans.
    type: bool
    required: true
  backup:
    description:
      - Before the map is written, make a copy of it beside it, with the time in its
        name, keeping its owner and mode, and return its path as RV(backup_file).
      - Nothing is copied where nothing is written, nor in check mode.
    type: bool
    default: false
  programs:
    description:
      - The folder that holds C(quillmarsh-status) and C(quillmarsh-set).
      - By default they are found on the host's C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    description: Reports what would change, and what would fail, and writes nothing.
  diff_mode:
    support: full
    description: Shows the switch before and after.
notes:
  - The programs come with the quillmarsh-toggle Debian package, or its release
    archive. Their exit statuses and messages are described in their manual pages.
seealso:
  - module: quillmarsh.server.measures_info
"""

EXAMPLES = r"""
- name: Anti-fence-jump measures off
  quillmarsh.server.measures:
    path: /srv/game/maps
    enabled: false
  notify: Restart the game server

- name: Anti-fence-jump measures on, with a copy of the map kept before it is written
  quillmarsh.server.measures:
    path: /srv/game/maps
    enabled: true
    backup: true

- name: Anti-fence-jump measures on, with the programs in /opt
  quillmarsh.server.measures:
    path: /srv/game/maps
    enabled: true
    programs: /opt/quillmarsh-toggle-1.00-Linux-x86_64/bin
"""

RETURN = r"""
enabled:
  description: Whether the measures are on once the task is done (or would be, in check mode).
  returned: success
  type: bool
  sample: false
enabled_before:
  description: Whether the measures were on before the task.
  returned: success, and where the switch could be told
  type: bool
  sample: true
backup_file:
  description: The copy of the map made before it was written.
  returned: where backup was asked for and the map was written
  type: str
  sample: /srv/game/maps/quillmarsh_r.bsp.2351.2027-01-04@14:35:02~
rc:
  description: The exit status of quillmarsh-set, or of the program that failed.
  returned: where quillmarsh-set ran, or a program failed
  type: int
  sample: 0
stdout:
  description: What that program printed on standard output.
  returned: always, once a program ran
  type: str
  sample: "Anti-Fence-Jump measures have been DISABLED.\n"
stderr:
  description: What that program printed on standard error, its reason where it failed.
  returned: always, once a program ran
  type: str
  sample: "Error: Could not open file.\nquillmarsh_r.bsp: Permission denied\n"
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillmarsh.server.plugins.module_utils.programs import (
    looked, maps_folder, program, ran, words)

# What quillmarsh-set prints where it wrote, or in a dry run would write.
WRITTEN = ("have been", "would be")
MAP_NAME = "quillmarsh_r.bsp"


def main():
    module = AnsibleModule(
        argument_spec={
            "path": {"type": "path", "required": True},
            "enabled": {"type": "bool", "required": True},
            "backup": {"type": "bool", "default": False},
            "programs": {"type": "path"},
        },
        supports_check_mode=True,
    )
    wanted = module.params["enabled"]
    path = maps_folder(module)
    before, answer = looked(module, path)
    diff = {"before": "measures: %s\n" % words(before), "after": "measures: %s\n" % words(wanted)}
    if before == wanted:
        module.exit_json(changed=False, enabled=wanted, enabled_before=before, diff=diff, **answer)

    setter = program(module, "quillmarsh-set")
    # A dry run in check mode: it meets whatever the real run would, and writes nothing.
    backup = {}
    if module.params["backup"] and not module.check_mode:
        backup["backup_file"] = module.backup_local(os.path.join(path, MAP_NAME))
    done = ran(module, [setter] + (["--dry-run"] if module.check_mode else []) + [words(wanted)], path)
    # Another run may have set it in between, and then this one wrote nothing, and
    # kept no copy either.
    written = done["rc"] == 0 and any(said in done["stdout"] for said in WRITTEN)
    if backup and not written:
        os.remove(backup.pop("backup_file"))
    if done["rc"] != 0:
        module.fail_json(msg=done["stderr"].strip() or "quillmarsh-set could not set the switch",
                         enabled_before=before, **done)
    module.exit_json(changed=written, enabled=wanted, enabled_before=before,
                     diff=diff if written else {"before": diff["after"], "after": diff["after"]}, **dict(done, **backup))


if __name__ == "__main__":
    main()
