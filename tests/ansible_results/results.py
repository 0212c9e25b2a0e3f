# An Ansible stdout callback for the suite's plays: every host's result of every task
# and handler, as one JSON object printed once the play is done, so that a test
# reads each host's verdict rather than Ansible's words for it. ansible-core has no
# such callback of its own.

from __future__ import annotations

import json

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = """
    name: results
    type: stdout
    short_description: each host's result of each task, as JSON
    description:
      - Prints, once the plays are done, an object of task names, each an object of
        host names and their results.
"""


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "stdout"
    CALLBACK_NAME = "results"

    def __init__(self):
        super().__init__()
        self.results = {}

    def _keep(self, result, verdict):
        kept = dict(result._result)
        kept["verdict"] = verdict
        self.results.setdefault(result._task.get_name(), {})[result._host.get_name()] = kept

    def v2_runner_on_ok(self, result):
        self._keep(result, "changed" if result._result.get("changed") else "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._keep(result, "failed")

    def v2_runner_on_skipped(self, result):
        self._keep(result, "skipped")

    def v2_runner_on_unreachable(self, result):
        self._keep(result, "unreachable")

    def v2_playbook_on_stats(self, stats):
        self._display.display(json.dumps(self.results))
