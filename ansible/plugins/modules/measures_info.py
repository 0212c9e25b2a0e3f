#!/usr/bin/python
# Copyright (c) the quillmarsh-toggle authors
# MIT License (see LICENSE in the source of quillmarsh-toggle)

"""Says whether the anti-fence-jump measures of a game map are on, through the
installed quillmarsh-status program, and changes nothing."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: measures_info
short_description: Says whether the anti-fence-jump measures of quillmarsh_r.bsp are on
description:
  - Reads the anti-fence-jump switch of the game map C(quillmarsh_r.bsp) in a maps
    folder with the program C(quillmarsh-status) installed on the host, and changes
    nothing.
  - It fails with the program's reason where the switch cannot be told.
version_added: "1.0.0"
author:
  - Brennick (@brennick)
requirements:
  - quillmarsh-status of quillmarsh-toggle 1.00 or later, on the host
options:
  path:
    description:
      - The maps folder that holds C(quillmarsh_r.bsp).
    type: path
    required: true
  programs:
    description:
      - The folder that holds C(quillmarsh-status).
      - By default it is found on the host's C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    description: It changes nothing, in check mode or out of it.
notes:
  - The program comes with the quillmarsh-toggle Debian package, or its release
    archive.
seealso:
  - module: quillmarsh.server.measures
"""

EXAMPLES = r"""
- name: Read the anti-fence-jump switch
  quillmarsh.server.measures_info:
    path: /srv/game/maps
  register: measures
"""

RETURN = r"""
enabled:
  description: Whether the measures are on.
  returned: success
  type: bool
  sample: false
stdout:
  description: What quillmarsh-status printed on standard output.
  returned: always, once it ran
  type: str
  sample: "Anti-Fence-Jump measures are OFF.\n"
stderr:
  description: What quillmarsh-status printed on standard error, its reason where it failed.
  returned: always, once it ran
  type: str
  sample: "Error: Could not open file.\nquillmarsh_r.bsp: No such file or directory\n"
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillmarsh.server.plugins.module_utils.programs import looked, maps_folder


def main():
    module = AnsibleModule(
        argument_spec={
            "path": {"type": "path", "required": True},
            "programs": {"type": "path"},
        },
        supports_check_mode=True,
    )
    enabled, answer = looked(module, maps_folder(module))
    module.exit_json(changed=False, enabled=enabled, **answer)


if __name__ == "__main__":
    main()
