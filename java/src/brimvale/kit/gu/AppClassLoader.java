package brimvale.kit.gu;

import java.net.URL;
import java.net.URLClassLoader;
import java.security.CodeSource;
import java.security.Permission;
import java.security.PermissionCollection;
import java.util.Enumeration;

/**
 * The loader the App runs in: a plain URLClassLoader over its class path, except that the
 * permissions its classes are granted for their code source (read access to their jar or folder)
 * are worked out when something first asks for them rather than when the first class is defined.
 * Working them out builds a FilePermission, whose first use reads the runtime's security
 * configuration: several milliseconds of every start, although without a security manager
 * nothing ever asks. The runtime's own application class loader defers them the same way.
 */
final class AppClassLoader extends URLClassLoader {
    static {
        // As URLClassLoader itself: the App may load classes from several threads at once.
        ClassLoader.registerAsParallelCapable();
    }

    AppClassLoader(URL[] urls, ClassLoader parent) {
        super(urls, parent);
    }

    @Override
    protected PermissionCollection getPermissions(CodeSource source) {
        return new DeferredPermissions(this, source);
    }

    /** What URLClassLoader grants the classes of `source`. */
    PermissionCollection grantedPermissions(CodeSource source) {
        return super.getPermissions(source);
    }

    /** The permissions URLClassLoader would grant, computed on first use and then delegated to;
     *  read-only once the protection domain has made it so, as the computed set would be. */
    static final class DeferredPermissions extends PermissionCollection {
        private static final long serialVersionUID = 1L;

        private final transient AppClassLoader loader;
        private final transient CodeSource source;
        private PermissionCollection granted;

        DeferredPermissions(AppClassLoader loader, CodeSource source) {
            this.loader = loader;
            this.source = source;
        }

        /** True once the permissions have been worked out. */
        synchronized boolean resolved() {
            return granted != null;
        }

        private synchronized PermissionCollection granted() {
            if (granted == null) {
                granted = loader.grantedPermissions(source);
                if (isReadOnly())
                    granted.setReadOnly();
            }
            return granted;
        }

        @Override
        public void add(Permission permission) {
            if (isReadOnly())
                throw new SecurityException(
                    "attempt to add a Permission to a readonly PermissionCollection");
            granted().add(permission);
        }

        @Override
        public boolean implies(Permission permission) {
            return granted().implies(permission);
        }

        @Override
        public Enumeration<Permission> elements() {
            return granted().elements();
        }
    }
}
