# Copyright (c) the quillmarsh-toggle authors
# MIT License (see LICENSE in the source of quillmarsh-toggle)

"""What the collection's modules share: the installed quillmarsh-status and
quillmarsh-set programs, found on the host, the maps folder they run in, and a run of
one of them. The programs hold every rule of the map: no module reads or writes it
itself."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import errno
import os

# quillmarsh-status's exit statuses: on, off; any other means it could not tell.
STATUS_ON = 0
STATUS_OFF = 1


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
        module.fail_json(msg="%s is not installed in %s: install the quillmarsh-toggle package, "
                             "or give the folder that holds it as programs" % (name, where))
    return found


def maps_folder(module):
    """The maps folder the task names, or a failure in plain words where it is missing
    or cannot be entered: run_command would run the programs in another folder,
    without a word, where it is missing, and fail with Python's own words where it
    cannot be entered."""
    path = module.params["path"]
    if not os.path.isdir(path):
        module.fail_json(msg="path %s is no folder on this host" % path)
    if not os.access(path, os.X_OK):
        module.fail_json(msg="path %s cannot be entered on this host: %s" % (path, os.strerror(errno.EACCES)))
    return path


def ran(module, command, path):
    rc, out, err = module.run_command(command, cwd=path)
    return {"rc": rc, "stdout": out, "stderr": err}


def looked(module, path):
    """What quillmarsh-status says of the map in `path`: whether the measures are on,
    and what it printed, without its exit status, as Ansible takes a result whose rc
    is not 0 for a failure, and 1 only means off. Where it cannot tell, a failure with
    its reason."""
    done = ran(module, [program(module, "quillmarsh-status")], path)
    if done["rc"] not in (STATUS_ON, STATUS_OFF):
        module.fail_json(msg=done["stderr"].strip() or "quillmarsh-status could not tell the switch", **done)
    return done["rc"] == STATUS_ON, {"stdout": done["stdout"], "stderr": done["stderr"]}
