# A small file system that keeps file times in whole seconds, for the tests of the caches' change
# checks: an ext4 made with 128-byte inodes (which have no room for fractions of a second), in an
# image file, mounted through a loop device. Sourced by the tests; needs root and loop devices.
#
# use_whole_second_fs <work folder>: mounts one at <work folder>/whole-seconds and sets root to
#   that folder; on exit (also on a failure or a signal) it is unmounted, its loop device freed and
#   the work folder removed. Exits 77 (skipped) with the reason where this machine cannot mount one
#   (not root, no mkfs.ext4, no loop device or no right to mount: a container without the
#   privilege).
# whole_second_fs_mount <image> <mount point>, whole_second_fs_unmount <image> <mount point>: the
#   two halves; unmounting is safe at any point, also when nothing was mounted.

# make_work_folder <name> <whole seconds: true or false>: makes a private work folder (work) and
#   sets root, the folder the test's checkouts go in: a whole-second file system mounted inside the
#   work folder, or the work folder itself; either is removed on exit.
make_work_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  root=$work
  if [ "$2" = true ]; then
    use_whole_second_fs "$work"
  else
    # shellcheck disable=SC2064 # the path as it is now
    trap "rm -rf $(printf %q "$work")" EXIT
  fi
}

use_whole_second_fs() {
  local image=$1/whole-seconds.img
  root=$1/whole-seconds
  # shellcheck disable=SC2064 # the paths as they are now
  trap "whole_second_fs_unmount $(printf %q "$image") $(printf %q "$root"); rm -rf $(printf %q "$1")" EXIT
  trap 'exit 1' HUP INT TERM
  whole_second_fs_mount "$image" "$root"
}

whole_second_fs_mount() {
  local image=$1 mount_point=$2 output
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: mounting a file system needs root"; exit 77; }
  command -v mkfs.ext4 >/dev/null || { echo "SKIPPED: mkfs.ext4 is not installed (e2fsprogs)"; exit 77; }
  command -v losetup >/dev/null || { echo "SKIPPED: losetup is not installed (mount)"; exit 77; }
  mkdir -p "$mount_point"
  truncate -s 32M "$image"
  output=$(mkfs.ext4 -q -F -I 128 "$image" 2>&1) || { echo "FAILED: mkfs.ext4: $output" >&2; exit 1; }
  output=$(mount -o loop "$image" "$mount_point" 2>&1) ||
    { echo "SKIPPED: this machine cannot loop-mount a file system: $output"; exit 77; }
  # The point of it: a file's times are whole seconds there.
  local probe=$mount_point/.probe
  : >"$probe"
  case $(stat -c %.9Z -- "$probe") in
    *.000000000) rm -f "$probe" ;;
    *) echo "FAILED: the ext4 with 128-byte inodes keeps fractions of seconds" >&2; exit 1 ;;
  esac
}

whole_second_fs_unmount() {
  local image=$1 mount_point=$2 device
  if mountpoint -q "$mount_point" 2>/dev/null; then
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point" ||
      echo "whole_second_fs_unmount: could not unmount $mount_point" >&2
  fi
  [ -e "$image" ] || return 0
  # A loop device mount left bound to the image (mount may fail after making it).
  for device in $(losetup -n -O NAME -j "$image" 2>/dev/null); do
    losetup -d "$device" 2>/dev/null || echo "whole_second_fs_unmount: could not free $device" >&2
  done
  return 0
}

# next_second <mount point>: waits until the file system's clock has moved on to the next second.
# There a file saved in the second a run starts in counts as changed during the run, so a file the
# test saved must be older than the run's start for the run to be stored. Read from a file's change
# time rather than `date`: the file system's clock may lag the system's by a few milliseconds.
next_second() {
  local probe=$1/.next-second first now
  : >"$probe"
  first=$(stat -c %Z -- "$probe")
  now=$first
  while [ "$now" = "$first" ]; do
    sleep 0.02
    touch -c "$probe"
    now=$(stat -c %Z -- "$probe")
  done
  rm -f "$probe"
}
