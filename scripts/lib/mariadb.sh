# Sourced by the scripts that run MariaDB servers of their own (db-server.sh, cluster.sh): where
# the server's programs are, how root runs the server, and how the script speaks. SAY_AS names
# the script in its messages; set it before sourcing.

# /usr/sbin is not on every user's PATH.
MARIADBD=$(command -v mariadbd || command -v mysqld || echo /usr/sbin/mariadbd)
INSTALL_DB=$(command -v mariadb-install-db || command -v mysql_install_db || echo mariadb-install-db)
CLIENT=$(command -v mariadb || command -v mysql || echo mariadb)
ADMIN=$(command -v mariadb-admin || command -v mysqladmin || echo mariadb-admin)

# mariadbd refuses to run as root unless told to.
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then AS_USER=(--user=root); fi

say() { echo "$SAY_AS: $*" >&2; }
die() {
  say "$*"
  exit 1
}
