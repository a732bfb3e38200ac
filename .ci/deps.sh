# Installs the Debian packages the build needs. Sourced by ./run and ./test.
morvek_install_deps() {
    local packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libsdl2-dev libgl-dev
                    libmp3lame-dev libgtest-dev libbenchmark-dev xvfb xauth)
    local missing=() p
    for p in "${packages[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}
