#!/usr/bin/env bash
# Writes pictures of the toolkit's widgets into build/screenshots/ with the widget gallery under Xvfb
# (a build made by scripts/build.sh release). Fails when the gallery fails or a listed picture is
# missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# As root, in a tree of root's (scripts/root-tree.sh), like the tests.
. "$root/scripts/root-tree.sh"
vntr_become_root "$@"
"$root/scripts/setup.sh"
vntr_root_tree "$@"
out="$root/build/screenshots"
# Whatever Qt keeps in a home folder (the file dialog's history) stays in the build folder.
export HOME="$root/build/tests/home" XDG_CONFIG_HOME="$root/build/tests/home/.config"
mkdir -p "$HOME"
files=(
  factory.png
  dialog-error.png dialog-information.png dialog-confirmation.png dialog-question.png dialog-warning.png
  dialog-no-buttons.png
  progress-bar.png progress-plain.png
  link-focused.png link-hovered.png
  page-title.png
  main-window.png
  device-page-storage.png confirm-hard-drive.png confirm-optical.png confirm-system.png confirm-loop-count.png
  confirm-system-end.png confirm-motherboard.png confirm-motherboard-end.png sysinfo-window.png sysinfo-window-end.png
  confirm-processor-1024.png confirm-system-1024.png confirm-system-1024-end.png
  device-information.png help.png
  sysinfo-report.png sysinfo-kvorss.png sysinfo-tiered.png
  results-page.png event-log-text.png event-log-grouped.png event-log-save.png event-log-overwrite.png
  running-page.png
  running-page-standard.png running-page-standard-norvane.png
  snapshot-progress.png snapshot-page.png snapshot-window.png launcher-error.png
)

"$root/scripts/build.sh" release widget_gallery pages_gallery vntr5qelw32 sysinfo_page_shots results_gallery \
  snapshot_gallery snaplaunch
rm -rf "$out"
mkdir -p "$out"
# The X server's platform, not the offscreen one the tests use.
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/tests/widget_gallery" "$out"
# The device page, the confirmation pages, the device information popup and the help window; the
# NORVANE customer's confirmation page with its loop count.
for customer in linux norvane; do
  env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/tests/pages_gallery" "$out" "$customer"
done

# The results page of a mixed run on the results test machine, the event-log window in both
# layouts and its overwrite question.
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/tests/results_gallery" "$out"

# The system information pages on the sample machine (the tiered one after a generate with every
# device chosen), and the report of the machine the build runs on where the live source can read
# it (not required: a container may hide the hardware).
VNTR_ENGINE_DELAYS=skip VNTR_MACHINE="$root/build/install/Machines/sample-machine.xml" \
  env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/tests/sysinfo_page_shots" "$out" sysinfo
VNTR_MACHINE=live env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$root/build/tests/sysinfo_page_shots" "$out" sysinfo-build-machine report ||
  echo "no report of the build machine" >&2

# The snapshot tool: its progress window, its page in the main window and its own window after a
# comparison that finds a device added and one removed.
VNTR_ENGINE_DELAYS=skip env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$root/build/tests/snapshot_gallery" "$out"

# The desktop program's main window on the sample machine, once its first enumeration has ended.
# Every copy of the program shares root's single-instance lock, hence the shared flock.
work=$(mktemp -d)
# What the runs keep (drive images, profiles) stays in the work folder, never in root's state folder.
export VNTR_STATE_FOLDER="$work/state"
cat > "$work/shot.sh" <<EOS
#!/usr/bin/env bash
cd "$work"
VNTR_ENGINE_DELAYS=skip VNTR_MACHINE="$root/build/install/Machines/sample-machine.xml" \\
  "$root/build/install/vntr5qelw32" "-Dvntrinc.registry.store=$root/build/install/registry.xml" >"$work/out.txt" 2>&1 &
pid=\$!
sleep 4
import -window root "$out/main-window.png"
kill \$pid
wait \$pid || true
EOS
chmod +x "$work/shot.sh"
flock /tmp/vntr-program.lock env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$work/shot.sh"

# The advanced running page mid-run: the Motherboard test link and Yes by keyboard, the engine's
# delays real, the picture taken while the first pass runs.
cat > "$work/run.sh" <<EOS
#!/usr/bin/env bash
cd "$work"
VNTR_MACHINE="$root/build/install/Machines/sample-machine.xml" \\
  "$root/build/install/vntr5qelw32" "-Dvntrinc.registry.store=$root/build/install/registry.xml" >"$work/out.txt" 2>&1 &
pid=\$!
sleep 4
xdotool windowfocus --sync "\$(xdotool search --all --onlyvisible --pid \$pid --name . | tail -1)"
xdotool key --delay 60 Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
sleep 2
xdotool key --delay 60 Tab Return
sleep 4
import -window root "$out/running-page.png"
kill \$pid
wait \$pid || true
EOS
chmod +x "$work/run.sh"
flock /tmp/vntr-program.lock env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$work/run.sh"

# The standard running page mid-run, the same road from a copy of the installation whose config.xml
# chooses it (a -D would be replaced by config.xml): for LINUX, and for NORVANE with the loop column
# of the motherboard script's two passes.
for customer in linux norvane; do
  tree="$work/standard-$customer"
  cp -a "$root/build/install" "$tree"
  sed -i -e 's|name="adv.test.running.page" value="[^"]*"|name="adv.test.running.page" value="false"|' \
    -e "s|name=\"vntrinc.customer\" value=\"[^\"]*\"|name=\"vntrinc.customer\" value=\"$customer\"|" \
    "$tree/Configuration/config.xml"
  shot="running-page-standard.png" yes="Tab Return"
  # NORVANE's confirmation page has the loop count before Yes: two runs give the loop column.
  [ "$customer" = norvane ] && shot="running-page-standard-norvane.png" yes="Tab ctrl+a 2 Tab Return"
  cat > "$work/standard.sh" <<EOS
#!/usr/bin/env bash
cd "$work"
VNTR_MACHINE="$tree/Machines/sample-machine.xml" \\
  "$tree/vntr5qelw32" "-Dvntrinc.registry.store=$tree/registry.xml" "-Dvntrinc.log.output=$work" >"$work/out.txt" 2>&1 &
pid=\$!
sleep 4
xdotool windowfocus --sync "\$(xdotool search --all --onlyvisible --pid \$pid --name . | tail -1)"
xdotool key --delay 60 Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
sleep 2
xdotool key --delay 60 $yes
sleep 4
import -window root "$out/$shot"
kill \$pid
wait \$pid || true
EOS
  chmod +x "$work/standard.sh"
  flock /tmp/vntr-program.lock env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$work/standard.sh"
done

# The launcher's error on a display: a store without the snapshot's installation folder.
printf '<?xml version="1.0"?>\n<registry version="1">\n</registry>\n' > "$work/empty-store.xml"
cat > "$work/launcher.sh" <<EOS
#!/usr/bin/env bash
"$root/build/install/snaplaunch" "-Dvntrinc.registry.store=$work/empty-store.xml" "-Dvntrinc.log.output=$work" -r \\
  >"$work/out.txt" 2>&1 &
pid=\$!
for i in \$(seq 1 100); do box=\$(xdotool search --onlyvisible --name '^Error\$' 2>/dev/null | head -1); [ -n "\$box" ] && break; sleep 0.1; done
sleep 0.5
import -window "\$box" "$out/launcher-error.png"
xdotool key Return
wait \$pid || true
EOS
chmod +x "$work/launcher.sh"
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$work/launcher.sh"
rm -rf "$work"

# The advanced running page in-process, the engine in step mode: KVO_RSS mid-run with its time
# left, NORVANE's two passes with the loop column, the sound card's question over the page and the
# results page at the end of that run.
"$root/scripts/build.sh" release advanced_running_gallery
for customer in kvo_rss norvane linux; do
  env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$root/build/tests/advanced_running_gallery" "$out" "$customer"
done
files+=(running-kvorss.png running-norvane-passes.png running-message-box.png results-end-of-road.png)

missing=0
for f in "${files[@]}"; do
  if [ ! -s "$out/$f" ]; then
    echo "missing screenshot: $f" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "screenshots written to $out"
exit "$missing"
