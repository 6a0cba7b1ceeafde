# A display of the test's own for the shell tests (sourced): the server picks
# a free number (-displayfd), never a fixed one another program may hold.
# start_private_display SIZE: starts Xvfb with a screen of SIZE (WxHxD) in the
# current folder (display.txt, xvfb.log), sets DISPLAY and xvfb (its pid) and
# waits until it answers; exits 1 when it cannot.
start_private_display() {
  exec 3>display.txt
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset >xvfb.log 2>&1 &
  xvfb=$!
  exec 3>&-
  for i in $(seq 300); do [ -s display.txt ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  [ -s display.txt ] || { echo "no X server could be started"; cat xvfb.log; exit 1; }
  export DISPLAY=":$(head -n 1 display.txt)"
  for i in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
}
