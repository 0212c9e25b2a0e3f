#!/usr/bin/env python3
"""Builds the collection quillmarsh.server with ansible-galaxy collection build, so
that one commit gives the same archive bytes wherever and whenever it is built:
its files are staged with the time of SOURCE_DATE_EPOCH, and ansible-galaxy runs with
its clock stopped at that time (for the manifests and the gzip header) and its
listing of folders in name order (for the order of the files and of FILES.json).

usage: build_collection.py ANSIBLE_GALAXY SOURCE GALAXY_YML OUTPUT_FOLDER

SOURCE is the collection's folder; GALAXY_YML, its galaxy.yml as the build made it.
SOURCE_DATE_EPOCH must be set.
"""

import os
import shutil
import subprocess
import sys

# Run by the interpreter of ansible-galaxy itself, which is the one that has Ansible.
RUN_GALAXY = """
import os, sys, time
epoch = int(os.environ["SOURCE_DATE_EPOCH"])
time.time = lambda: float(epoch)
listdir = os.listdir
os.listdir = lambda path=".": sorted(listdir(path))
from ansible.cli.galaxy import main
sys.argv[0] = "ansible-galaxy"
sys.exit(main())
"""

LEFT_OUT = ("galaxy.yml.in", "build_collection.py", "__pycache__")


def interpreter_of(script):
    with open(script, "rb") as start:
        line = start.readline().decode().strip()
    if not line.startswith("#!"):
        sys.exit(f"build_collection: {script} does not say which interpreter runs it")
    return line[2:].split()


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    galaxy, source, galaxy_yml, output = sys.argv[1:]
    if "SOURCE_DATE_EPOCH" not in os.environ:
        sys.exit("build_collection: SOURCE_DATE_EPOCH is not set, so the archive would not be reproducible")
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    staged = os.path.join(output, "collection")
    shutil.rmtree(staged, ignore_errors=True)
    shutil.copytree(source, staged, ignore=shutil.ignore_patterns(*LEFT_OUT))
    shutil.copy(galaxy_yml, os.path.join(staged, "galaxy.yml"))
    for folder, folders, files in os.walk(staged):
        for name in folders + files:
            os.utime(os.path.join(folder, name), (epoch, epoch))
    os.utime(staged, (epoch, epoch))
    subprocess.run([*interpreter_of(shutil.which(galaxy) or galaxy), "-c", RUN_GALAXY, "collection", "build",
                    "--force", "--output-path", output, staged], check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
