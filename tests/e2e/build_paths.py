"""Where the build left the programs the tests run: the directory the
Makefile calls BUILD, which `make` and ctest hand down as QUILMARK_BUILD
(build/ at the top of the repository when neither ran this)."""

import os

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("QUILMARK_BUILD") or os.path.join(REPO, "build"))
COM = os.path.join(BUILD, "QUILMARK.COM")
DOSTOOLS = os.path.join(BUILD, "dostools")   # tests/dos/tools.mk
HOST = os.path.join(BUILD, "host")           # the CMake build: unit tests, bbsfile
NPM = os.path.join(BUILD, "npm")             # `make dosboxx-deps`
