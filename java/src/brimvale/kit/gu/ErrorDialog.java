package brimvale.kit.gu;

import java.awt.GraphicsEnvironment;
import javax.swing.JOptionPane;

/** The error dialog, in a class of its own: a runtime without the desktop module lacks these
 *  classes, and then only loading this class fails, where the caller can fall back. */
final class ErrorDialog {
    private ErrorDialog() {}

    /** Shows `message` and waits for the user; false when there is no display. */
    static boolean show(String title, String message) {
        if (GraphicsEnvironment.isHeadless())
            return false;
        JOptionPane.showMessageDialog(null, message, title, JOptionPane.ERROR_MESSAGE);
        return true;
    }
}
