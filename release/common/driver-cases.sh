# The runtime's answers on a node without a GPU, as the man page states
# them, for the scripts that run an installed program (bash; they source
# it after lib.sh):
#   no_device  a driver that serves the runtime, and no device
#   too_old    no driver, or one older than the runtime serves
# and driver_cases, one entry each: what | STANDIN_DRIVER_VERSION (empty:
# no driver) | the diagnostic, for a runtime that starts with drivers 11.0
# and later (the x86-64 release's 11.8).
# shellcheck disable=SC2034 # used by the scripts that source it
no_device='device-survey: cudaGetDeviceCount: no CUDA-capable device is detected (cudaErrorNoDevice)'
too_old='device-survey: cudaGetDeviceCount: CUDA driver version is insufficient for CUDA runtime version (cudaErrorInsufficientDriver)'
# shellcheck disable=SC2034
driver_cases=(
  "no driver||$too_old"
  "stand-in driver 11.0|11000|$no_device"
  "stand-in driver 10.2|10020|$too_old"
)
