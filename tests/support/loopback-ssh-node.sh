#!/usr/bin/env bash
# Runs an sshd of its own on a free loopback port, as the current user: a node that GNU
# parallel reaches over ssh on this machine, for the spread test and bench/spread.sh.
#
#   loopback-ssh-node.sh FOLDER CLIENT_KEY
#
# FOLDER (made when missing) gets the node's host key, configuration and log, and the file
# `sshlogin`: the ssh command with its options and user@host, as --sshlogin takes it, that
# logs in with the private key CLIENT_KEY (its public half CLIENT_KEY.pub is the one key
# allowed). Then the daemon runs in the foreground, and ends with its parent. Exit status 2
# when a tool is missing.
set -euo pipefail

folder=$1
client_key=$2
for tool in /usr/sbin/sshd ssh-keygen perl setpriv; do
    if ! command -v "$tool" >/dev/null; then
        echo "loopback-ssh-node.sh: $tool not found (Debian: apt-get install openssh-server" \
            "openssh-client perl util-linux)" >&2
        exit 2
    fi
done
# sshd run by root needs its privilege separation folder, which only the service makes.
if [[ $(id -u) == 0 && ! -d /run/sshd ]]; then
    mkdir -m 0755 /run/sshd
fi

mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
rm -f "$folder/host_key" "$folder/host_key.pub" "$folder/sshlogin"
ssh-keygen -q -t ed25519 -N '' -f "$folder/host_key"
cp "$client_key.pub" "$folder/authorized_keys"
port=$(perl -MIO::Socket::INET -e \
    'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0)->sockport')
# SHLVL=1 makes bash take the node's commands as run from a shell: it leaves out the user's
# ~/.bashrc, whose set-up is no part of a test and can take seconds.
cat >"$folder/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
HostKey "$folder/host_key"
AuthorizedKeysFile "$folder/authorized_keys"
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
SetEnv SHLVL=1
CONFIG
echo "ssh -F /dev/null -p $port -i $client_key -o BatchMode=yes -o StrictHostKeyChecking=no" \
    "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR $(id -un)@127.0.0.1" >"$folder/sshlogin"
exec setpriv --pdeathsig TERM /usr/sbin/sshd -D -f "$folder/sshd_config" -p "$port" \
    -E "$folder/sshd.log"
