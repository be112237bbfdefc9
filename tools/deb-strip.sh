#!/bin/sh
# The strip of the Debian packages (CPack calls it for each program and
# module): everything a debugger would want, and the compilers' .comment.
exec strip --remove-section=.comment "$@"
