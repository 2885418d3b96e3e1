#!/bin/sh
# Inside the engine the dependencies run one way: the component (task queue,
# threads, life cycle) builds on the transcoder, the transcoder on the option
# state, and none of them reaches back up. A check per rule: the folder and
# the folders it must not include from.
root=${1:-.}
engine="$root/src/engine"
status=0
check() {
    folder=$1
    shift
    for banned in "$@"; do
        hits=$(grep -rnE "#[[:space:]]*include[[:space:]]*\"engine/$banned/" "$engine/$folder" 2>/dev/null)
        if [ -n "$hits" ]; then
            echo "src/engine/$folder/ includes from src/engine/$banned/:"
            echo "$hits"
            status=1
        fi
    done
}
check transcode component
check options component transcode
check probe component transcode options
check log component transcode options
check codecs component transcode options
[ $status -eq 0 ] && echo "no include runs up from transcode/ or options/ into component/"
exit $status
