#!/usr/bin/python3
# Copyright (c) the quillmarsh-toggle authors
# MIT License (see LICENSE in the source of quillmarsh-toggle)

"""Puts the anti-fence-jump measures of a game map on or off through the installed
quillmarsh-status and quillmarsh-set programs, which hold every rule of the map: this
module never reads or writes the map itself."""

from __future__ import annotations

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
  - It never reads or writes the map itself.
version_added: "1.0.0"
author:
  - quillmarsh-toggle maintainers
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
  programs:
    description:
      - The folder that holds C(quillmarsh-status) and C(quillmarsh-set).
      - By default they are found on the host's C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    description: Reports what would change, and writes nothing.
  diff_mode:
    support: full
    description: Shows the switch before and after.
notes:
  - The programs come with the quillmarsh-toggle Debian package, or its release
    archive. Their exit statuses and messages are described in their manual pages.
"""

EXAMPLES = r"""
- name: Anti-fence-jump measures off
  quillmarsh.server.measures:
    path: /srv/game/maps
    enabled: false
  notify: Restart the game server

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

import errno
import os

from ansible.module_utils.basic import AnsibleModule

# quillmarsh-status's exit statuses, and what quillmarsh-set prints where it wrote,
# or in a dry run would write.
STATUS_ON = 0
STATUS_OFF = 1
WRITTEN = ("have been", "would be")


def words(enabled):
    return "on" if enabled else "off"


def program(module, name):
    """The path of program `name`, or a failure that says it is not installed."""
    folder = module.params["programs"]
    if folder:
        given = os.path.join(folder, name)
        found = given if os.path.isfile(given) and os.access(given, os.X_OK) else None
    else:
        found = module.get_bin_path(name, required=False)
    if not found:
        where = folder if folder else "the PATH of this host"
        module.fail_json(msg=f"{name} is not installed in {where}: install the quillmarsh-toggle package, "
                             "or give the folder that holds it as programs")
    return found


def ran(module, command, path):
    rc, out, err = module.run_command(command, cwd=path)
    return {"rc": rc, "stdout": out, "stderr": err}


def answered(looked):
    """What quillmarsh-status said where it could tell, without its exit status: Ansible
    takes a result whose rc is not 0 for a failure, and 1 only means off."""
    return {"stdout": looked["stdout"], "stderr": looked["stderr"]}


def main():
    module = AnsibleModule(
        argument_spec={
            "path": {"type": "path", "required": True},
            "enabled": {"type": "bool", "required": True},
            "programs": {"type": "path"},
        },
        supports_check_mode=True,
    )
    path, wanted = module.params["path"], module.params["enabled"]
    # run_command would run the programs in another folder, without a word, where
    # the one given is missing, and fail with Python's own words where it cannot be
    # entered.
    if not os.path.isdir(path):
        module.fail_json(msg=f"path {path} is no folder on this host")
    if not os.access(path, os.X_OK):
        module.fail_json(msg=f"path {path} cannot be entered on this host: {os.strerror(errno.EACCES)}")
    status, setter = program(module, "quillmarsh-status"), program(module, "quillmarsh-set")

    looked = ran(module, [status], path)
    if looked["rc"] not in (STATUS_ON, STATUS_OFF):
        module.fail_json(msg=looked["stderr"].strip() or "quillmarsh-status could not tell the switch", **looked)
    before = looked["rc"] == STATUS_ON
    diff = {"before": f"measures: {words(before)}\n", "after": f"measures: {words(wanted)}\n"}
    if before == wanted:
        module.exit_json(changed=False, enabled=wanted, enabled_before=before, diff=diff, **answered(looked))

    # A dry run in check mode: it meets whatever the real run would, and writes nothing.
    done = ran(module, [setter, *(["--dry-run"] if module.check_mode else []), words(wanted)], path)
    if done["rc"] != 0:
        module.fail_json(msg=done["stderr"].strip() or "quillmarsh-set could not set the switch",
                         enabled_before=before, **done)
    # Another run may have set it in between, and then this one wrote nothing.
    written = any(said in done["stdout"] for said in WRITTEN)
    module.exit_json(changed=written, enabled=wanted, enabled_before=before,
                     diff=diff if written else {"before": diff["after"], "after": diff["after"]}, **done)


if __name__ == "__main__":
    main()
